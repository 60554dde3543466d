/*
 * Reads a scenario XML document into a list of DownloadScenario entries, then answers lookups on
 * it and rewrites its URLs. Parse walks the document with TinyXML, and each helper that finds a
 * problem calls Reject, which throws a ScenarioError carrying the element's line. Parse catches it
 * once and turns it into its error text, so downloads_ changes only when the whole document
 * passed. Find and the duplicate check both use SameId, which ignores letter case. UsesPlaceholder
 * and ExpandPlaceholders walk the same Location and Resource URLs that Parse stored.
 */
#include "devserver/Scenario.h"
#include "xml/XmlText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <tinyxml.h>
#include <utility>

namespace haulmark::devserver {

namespace {

// Serves both directions: ParseFault reads names through it and FaultName prints them. Fault::None
// has no entry, so FaultName(None) yields "" and no scenario can name it.
constexpr std::pair<Fault, const char*> kFaultNames[] = {
    {Fault::OtherHandshake, "other-handshake"}, {Fault::HandshakeCase, "handshake-case"},
    {Fault::OuterSignature, "outer-signature"}, {Fault::InnerSignature, "inner-signature"},
    {Fault::NotXml, "not-xml"},                 {Fault::Html500, "html-500"},
};

struct ScenarioError {
    std::string message;
};

[[noreturn]] void Reject(const TiXmlNode& at, const std::string& what)
{
    throw ScenarioError{"line " + std::to_string(at.Row()) + ": " + what};
}

std::string RequiredAttribute(const TiXmlElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    // An absent attribute and Id="" are refused alike.
    if (!value || !*value)
        Reject(element, element.ValueStr() + " needs a non-empty " + name);
    return value;
}

// A misspelt attribute would otherwise be ignored without a word.
void RequireKnownAttributes(const TiXmlElement& element, std::initializer_list<std::string> known)
{
    // Names compare exactly and with case, so url="..." on a Location is refused instead of being
    // read as URL.
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next())
        if (std::find(known.begin(), known.end(), attribute->NameTStr()) == known.end())
            Reject(element, element.ValueStr() + " has an unknown attribute " + attribute->NameTStr());
}

Fault ParseFault(const TiXmlElement& download)
{
    const char* name = download.Attribute("Fault");
    // No Fault attribute means None; a given name must match a table entry exactly, case included.
    if (!name)
        return Fault::None;
    for (const auto& [fault, faultName] : kFaultNames)
        if (std::string(name) == faultName)
            return fault;
    Reject(download, std::string("unknown Fault \"") + name + "\"");
}

size_t ParsePadTo(const TiXmlElement& download)
{
    const char* text = download.Attribute("PadTo");
    if (!text)
        return 0;
    char* end = nullptr;
    const unsigned long long size = std::strtoull(text, &end, 10);
    // The first-character check refuses leading blanks and signs, which strtoull would otherwise
    // accept, so "-1" cannot wrap to a huge size. The end check refuses "5k". Zero is refused
    // because padTo 0 means not padded, and an overflowing value comes back as ULLONG_MAX, which
    // fails the kMaxPadTo bound.
    if (!std::isdigit(static_cast<unsigned char>(*text)) || *end != '\0' || size == 0 || size > kMaxPadTo)
        Reject(download, std::string("PadTo \"") + text + "\" is not a size from 1 to " + std::to_string(kMaxPadTo));
    return size_t(size);
}

ErrorReply ParseError(const TiXmlElement& element)
{
    RequireKnownAttributes(element, {"ID"});
    ErrorReply error;
    if (element.QueryIntAttribute("ID", &error.id) != TIXML_SUCCESS)
        Reject(element, "Error needs an integer ID");
    // All its text, split into pieces by CDATA sections or comments or not.
    for (const TiXmlNode* piece = element.FirstChild(); piece; piece = piece->NextSibling()) {
        // Text pieces are joined in order and comments are skipped. A child element refuses the
        // whole Error, and an empty Error keeps "" text.
        if (const TiXmlText* text = piece->ToText())
            error.text += text->ValueStr();
        else if (!piece->ToComment())
            Reject(element, "Error holds text only");
    }
    return error;
}

void ParseChild(const TiXmlElement& child, DownloadScenario& download)
{
    const std::string& name = child.ValueStr();
    // The optional itself records that a Location was seen. Without URL it holds "" and
    // locationWithoutUrl is set, so the answer omits the attribute instead of writing URL="".
    if (name == "Location") {
        RequireKnownAttributes(child, {"URL"});
        if (download.location)
            Reject(child, "a Download has at most one Location");
        const char* url = child.Attribute("URL");
        download.location = url ? url : "";
        download.locationWithoutUrl = url == nullptr;
    } else if (name == "Resource") {
        RequireKnownAttributes(child, {"Type", "URL"});
        download.resources.push_back({RequiredAttribute(child, "Type"), RequiredAttribute(child, "URL")});
    } else if (name == "Error") {
        if (download.error)
            Reject(child, "a Download has at most one Error");
        download.error = ParseError(child);
    } else {
        Reject(child, "unknown element " + name + " in a Download");
    }
}

DownloadScenario ParseDownload(const TiXmlElement& element)
{
    RequireKnownAttributes(element, {"Id", "Fault", "PadTo"});
    DownloadScenario download;
    download.id = RequiredAttribute(element, "Id");
    download.fault = ParseFault(element);
    download.padTo = ParsePadTo(element);
    // Those two faults answer without any XML declaration, which PadAnswer needs.
    if (download.padTo && (download.fault == Fault::NotXml || download.fault == Fault::Html500))
        Reject(element, std::string("PadTo cannot pad a ") + FaultName(download.fault) + " answer");
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        ParseChild(*child, download);
    return download;
}

bool SameId(const std::string& a, const std::string& b)
{
    // Compares byte by byte after std::tolower, so "9C3A" matches "9c3a", but only single-byte
    // letters fold.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not expanded again and the loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

const char* FaultName(Fault fault)
{
    for (const auto& [known, name] : kFaultNames)
        if (known == fault)
            return name;
    return "";
}

bool Scenario::Parse(const std::string& text, std::string& error)
{
    TiXmlDocument document;
    ParseXmlText(document, text);
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || !root) {
        error = "line " + std::to_string(document.ErrorRow()) + ": not an XML document (" +
                (document.Error() ? document.ErrorDesc() : "no root element") + ")";
        return false;
    }
    try {
        if (root->ValueStr() != "Scenario")
            Reject(*root, "the root element must be Scenario, not " + root->ValueStr());
        // Built locally so that a rejected document leaves the earlier downloads_ as they were.
        std::vector<DownloadScenario> downloads;
        for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
            if (child->ValueStr() != "Download")
                Reject(*child, "unknown element " + child->ValueStr() + " in Scenario");
            DownloadScenario download = ParseDownload(*child);
            for (const DownloadScenario& earlier : downloads)
                if (SameId(earlier.id, download.id))
                    Reject(*child, "Download Id " + download.id + " appears twice");
            downloads.push_back(std::move(download));
        }
        downloads_ = std::move(downloads);
        return true;
    } catch (const ScenarioError& failure) {
        error = failure.message;
        return false;
    }
}

// The pointer points into downloads_ and stays usable until the next successful Parse replaces the
// list.
const DownloadScenario* Scenario::Find(const std::string& downloadId) const
{
    for (const DownloadScenario& download : downloads_)
        if (SameId(download.id, downloadId))
            return &download;
    return nullptr;
}

bool Scenario::UsesPlaceholder(const std::string& placeholder) const
{
    for (const DownloadScenario& download : downloads_) {
        // A <Location/> without URL holds "" here and so never matches.
        if (download.location && download.location->find(placeholder) != std::string::npos)
            return true;
        for (const ResourceLink& resource : download.resources)
            if (resource.url.find(placeholder) != std::string::npos)
                return true;
    }
    return false;
}

void Scenario::ExpandPlaceholders(const std::string& httpBase, const std::string& httpsBase)
{
    // "{http}" is not part of "{https}", so the order of the two replacements does not change the
    // result.
    auto expand = [&](std::string& url) {
        ReplaceAll(url, kHttpPlaceholder, httpBase);
        ReplaceAll(url, kHttpsPlaceholder, httpsBase);
    };
    for (DownloadScenario& download : downloads_) {
        if (download.location)
            expand(*download.location);
        for (ResourceLink& resource : download.resources)
            expand(resource.url);
    }
}

}  // namespace haulmark::devserver
