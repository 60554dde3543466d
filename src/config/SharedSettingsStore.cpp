/*
 * Keeps the machine-wide settings XML. The constructor loads it from the common application data
 * folder, setters edit the in-memory TinyXML tree, and only Save writes it back. Each setter first
 * makes sure a Settings root exists; if nothing loaded, it builds a new document holding the path
 * it is about to write. It then walks down by element name and Id attribute, overwriting the
 * attributes of a matching child or appending a new element.
 */
#include "config/SharedSettingsStore.h"

#include <tinyxml.h>

#include "config/Folders.h"
#include "config/XmlFile.h"
#include "platform/Paths.h"

namespace haulmark {

namespace {

constexpr mode_t kSharedFileMode = 0666;  // every user's copy updates it

// Matches only when the attribute is present and equal; a missing attribute never matches, even an
// empty value.
bool HasAttribute(const TiXmlElement* element, const char* name, const std::string& value)
{
    const char* present = element->Attribute(name);
    return present && value == present;
}

}  // namespace

// loaded_ is false for a missing or unparsable file, and the document is left empty, so the first
// setter starts a new one.
SharedSettingsStore::SharedSettingsStore() : document_(std::make_unique<TiXmlDocument>())
{
    folder_ = GetSpecialFolderPath(kCommonAppDataFolder) + kPathSeparator + kSettingsFolderName;
    path_ = folder_ + kPathSeparator + kFileName;
    loaded_ = LoadXmlFile(*document_, path_);
}

SharedSettingsStore::~SharedSettingsStore() = default;

bool SharedSettingsStore::Save()
{
    // A document with no root, where nothing loaded and nothing was set, is not saved.
    if (!document_->RootElement())
        return false;
    // The parent folders are created first, then the settings folder itself with the shared folder
    // mode.
    if (!CreateFolderPath(FolderOf(folder_)) || !CreateSharedFolder(folder_))
        return false;
    // Saving gives the file its mode through its descriptor: a name in a
    // folder every user writes to may stand for another file by now.
    return SaveXmlFile(*document_, path_, kSharedFileMode);
}

TiXmlElement* SharedSettingsStore::Root() { return document_->RootElement(); }

// A new document with a Settings root holding the one path of elements a
// setter writes; the setter then goes on and finds what it just built.
void SharedSettingsStore::StartDocument(TiXmlElement&& firstChild)
{
    // Replaces whatever was held; setting loaded_ lets later setters use this document instead of
    // starting another.
    document_ = NewXmlDocument("Settings", firstChild);
    loaded_ = true;
}

std::string SharedSettingsStore::GetHost() const
{
    const TiXmlElement* root = document_->RootElement();
    const TiXmlElement* host = root ? root->FirstChildElement("Host") : nullptr;
    const char* name = host ? host->Attribute("Name") : nullptr;
    // Empty when there is no root, no Host element or no Name attribute.
    return name ? name : "";
}

void SharedSettingsStore::SetHost(const std::string& name)
{
    if (!loaded_ || !Root())
        StartDocument(ElementWith("Host", "Name", name));
    SetOrAppend(*Root(), ElementWith("Host", "Name", name));
}

void SharedSettingsStore::SetProductValue(const std::string& publisherId, const std::string& productKey,
                                          const char* element, const std::string& value)
{
    // Built once so the same subtree can go into a new document, under an existing publisher or
    // under a new publisher.
    const TiXmlElement product = Holding(ElementWith("Product", "Id", productKey), ElementWith(element, "Id", value));
    if (!loaded_ || !Root())
        StartDocument(Holding(ElementWith("Publisher", "Id", publisherId), product));

    bool publisherFound = false;
    bool productFound = false;
    for (TiXmlElement* publisher = Root()->FirstChildElement("Publisher"); publisher;
         publisher = publisher->NextSiblingElement("Publisher")) {
        if (!HasAttribute(publisher, "Id", publisherId))
            continue;
        publisherFound = true;
        for (TiXmlElement* existing = publisher->FirstChildElement("Product"); existing;
             existing = existing->NextSiblingElement("Product")) {
            if (!HasAttribute(existing, "Id", productKey))
                continue;
            productFound = true;
            SetOrAppend(*existing, ElementWith(element, "Id", value));
        }
        if (!productFound) {
            publisher->InsertEndChild(product);
            productFound = true;
        }
    }
    // No publisher had this Id, so a new one holding the product is appended to the root.
    if (!publisherFound)
        Root()->InsertEndChild(Holding(ElementWith("Publisher", "Id", publisherId), product));
}

void SharedSettingsStore::SetOffer(const std::string& p, const std::string& k, const std::string& v)
{
    SetProductValue(p, k, "Offer", v);
}
void SharedSettingsStore::SetBrand(const std::string& p, const std::string& k, const std::string& v)
{
    SetProductValue(p, k, "Brand", v);
}
void SharedSettingsStore::SetSupportRetailer(const std::string& p, const std::string& k, const std::string& v)
{
    SetProductValue(p, k, "SupportRetailer", v);
}
void SharedSettingsStore::SetSupportPhone(const std::string& p, const std::string& k, const std::string& v)
{
    SetProductValue(p, k, "SupportPhone", v);
}
void SharedSettingsStore::SetSupportEmai(const std::string& p, const std::string& k, const std::string& v)
{
    SetProductValue(p, k, "SupportEmai", v);
}

// Same pattern as SetProductValue one level shallower: the first Resource, then each Offer with a
// matching Id, then the named element's Path.
void SharedSettingsStore::SetResourcePath(const std::string& offerId, const char* element, const std::string& path)
{
    const TiXmlElement offer = Holding(ElementWith("Offer", "Id", offerId), ElementWith(element, "Path", path));
    if (!loaded_ || !Root())
        StartDocument(Holding(TiXmlElement("Resource"), offer));

    TiXmlElement* resource = Root()->FirstChildElement("Resource");
    // A root without Resource gets a new one holding the offer, and nothing else is searched.
    if (!resource) {
        Root()->InsertEndChild(Holding(TiXmlElement("Resource"), offer));
        return;
    }
    bool offerFound = false;
    for (TiXmlElement* existing = resource->FirstChildElement("Offer"); existing;
         existing = existing->NextSiblingElement("Offer")) {
        if (!HasAttribute(existing, "Id", offerId))
            continue;
        offerFound = true;
        // Each Offer with this Id gets the element's Path overwritten, or the element appended.
        SetOrAppend(*existing, ElementWith(element, "Path", path));
    }
    if (!offerFound)
        resource->InsertEndChild(offer);
}

void SharedSettingsStore::SetWatermark(const std::string& offerId, const std::string& path)
{
    SetResourcePath(offerId, "Watermark", path);
}
void SharedSettingsStore::SetBanner(const std::string& offerId, const std::string& path)
{
    SetResourcePath(offerId, "Banner", path);
}

}  // namespace haulmark
