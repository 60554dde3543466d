#include "server/ResourceDataList.h"

#include <tinyxml.h>

#include "server/PrintXml.h"
#include "xml/XmlText.h"

namespace haulmark {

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
        const char* value = child->GetText();
        Add(id, name ? name : "", value ? value : "");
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
        TiXmlText value(entry.value.c_str());
        value.SetCDATA(true);
        resource.InsertEndChild(value);
        root.InsertEndChild(resource);
    }
    return PrintXml(root);
}

}  // namespace haulmark
