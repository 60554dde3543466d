#include "server/ResourceDataList.h"

#include <tinyxml.h>

#include "server/PrintXml.h"
#include "xml/XmlText.h"

namespace haulmark {

namespace {

// All the text and CDATA pieces of an element, in order: a value printed
// in several CDATA sections reads back whole. Comments are not text.
std::string TextOf(const TiXmlElement& element)
{
    std::string text;
    for (const TiXmlNode* child = element.FirstChild(); child; child = child->NextSibling())
        if (const TiXmlText* piece = child->ToText())
            text += piece->ValueStr();
    return text;
}

// A CDATA section ends at the first "]]>", so a value holding one is cut
// between its "]]" and ">" into sections of its own: "a]]>b" prints as
// <![CDATA[a]]]]><![CDATA[>b]]>, which every XML reader joins again. XML
// cannot carry a zero byte at all: the value ends before it.
void AppendCdata(TiXmlElement& element, const std::string& value)
{
    const std::string text = value.substr(0, value.find('\0'));
    size_t start = 0;
    for (size_t end = text.find("]]>"); end != std::string::npos; end = text.find("]]>", end + 2)) {
        TiXmlText piece(text.substr(start, end + 2 - start));
        piece.SetCDATA(true);
        element.InsertEndChild(piece);
        start = end + 2;
    }
    TiXmlText last(text.substr(start));
    last.SetCDATA(true);
    element.InsertEndChild(last);
}

}  // namespace

ResourceDataList::ResourceDataList(const std::string& xml)
{
    TiXmlDocument document;
    const bool parsed = ParseXmlText(document, xml);
    const TiXmlElement* root = document.RootElement();
    if (!parsed || !root)
        return;
    // Child elements count whatever their name.
    for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        int id = 0;
        child->QueryIntAttribute("ID", &id);
        const char* name = child->Attribute("Name");
        Add(id, name ? name : "", TextOf(*child));
    }
}

bool ResourceDataList::Add(int id, const std::string& name, const std::string& value)
{
    entries_.emplace(id, Entry{name, value});
    return true;
}

void ResourceDataList::Set(int id, const std::string& name, const std::string& value)
{
    entries_[id] = Entry{name, value};
}

std::string ResourceDataList::ToXml() const
{
    if (entries_.empty())
        return std::string();
    TiXmlElement root("ResourceData");
    for (const auto& [id, entry] : entries_) {
        TiXmlElement resource("Resource");
        resource.SetAttribute("Name", entry.name.c_str());
        resource.SetAttribute("ID", id);
        AppendCdata(resource, entry.value);
        root.InsertEndChild(resource);
    }
    return PrintXml(root);
}

}  // namespace haulmark
