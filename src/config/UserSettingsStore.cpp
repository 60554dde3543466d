/*
 * Keeps the current user's settings XML. The constructor loads it from the local application data
 * folder, getters and setters work on the TinyXML tree, and Save writes it back readable by the
 * owner only. Download values are attributes of a DOWNLOAD element under the PRODUCT whose ID
 * matches the product key. Proxy settings sit under PROXY as SERVER and AUTHENTICATION, with the
 * password enciphered under the user name. Setters create any missing root, product or proxy
 * element, and getters return empty text when the file did not load or the value is absent.
 */
#include "config/UserSettingsStore.h"

#include <tinyxml.h>

#include "config/Folders.h"
#include "config/ProxyCredentials.h"
#include "config/XmlFile.h"
#include "platform/Paths.h"

namespace haulmark {

namespace {

constexpr mode_t kUserFileMode = 0600;  // holds the proxy credentials

// Maps a missing attribute to empty text, so no std::string is ever built from a null pointer.
const char* Text(const char* value) { return value ? value : ""; }

TiXmlElement* FirstChild(TiXmlElement* parent, const char* name)
{
    return parent ? parent->FirstChildElement(name) : nullptr;
}

// Builds a PRODUCT with ID set to the key, holding a DOWNLOAD that carries the one attribute.
TiXmlElement ProductElement(const std::string& productKey, const char* attribute, const std::string& value)
{
    return Holding(ElementWith("PRODUCT", "ID", productKey), ElementWith("DOWNLOAD", attribute, value));
}

}  // namespace

UserSettingsStore::UserSettingsStore() : document_(std::make_unique<TiXmlDocument>())
{
    const std::string base = GetSpecialFolderPath(kLocalAppDataFolder);
    // With no base folder, path_ stays empty and loaded_ false, so Save returns false.
    if (base.empty())
        return;
    folder_ = base + kPathSeparator + kSettingsFolderName;
    path_ = folder_ + kPathSeparator + kFileName;
    // False for a missing or unparsable file, which leaves the document empty.
    loaded_ = LoadXmlFile(*document_, path_);
}

UserSettingsStore::~UserSettingsStore() = default;

bool UserSettingsStore::Save()
{
    if (!document_->RootElement() || path_.empty())
        return false;
    // Creates the folder path but, unlike the shared store, does not give the folder a shared
    // mode.
    if (!CreateFolderPath(folder_))
        return false;
    return SaveXmlFile(*document_, path_, kUserFileMode);
}

TiXmlElement* UserSettingsStore::FindProduct(const std::string& productKey) const
{
    // Returns the first PRODUCT whose ID equals the key; returns null when there is no root or no
    // match.
    for (TiXmlElement* product = FirstChild(document_->RootElement(), "PRODUCT"); product;
         product = product->NextSiblingElement("PRODUCT")) {
        const char* id = product->Attribute("ID");
        if (id && productKey == id)
            return product;
    }
    return nullptr;
}

std::string UserSettingsStore::GetDownloadValue(const std::string& productKey, const char* attribute) const
{
    // Values set on a store whose file did not load are not read back, since StartDocument leaves
    // loaded_ false.
    if (!loaded_)
        return std::string();
    TiXmlElement* download = FirstChild(FindProduct(productKey), "DOWNLOAD");
    return download ? Text(download->Attribute(attribute)) : std::string();
}

std::string UserSettingsStore::GetStatus(const std::string& key) const { return GetDownloadValue(key, "Status"); }
std::string UserSettingsStore::GetDir(const std::string& key) const { return GetDownloadValue(key, "Dir"); }
std::string UserSettingsStore::GetTmp(const std::string& key) const { return GetDownloadValue(key, "Tmp"); }
std::string UserSettingsStore::GetCompleted(const std::string& key) const
{
    return GetDownloadValue(key, "Completed");
}

void UserSettingsStore::SetStatus(const std::string& key, const std::string& v) { SetDownloadValue(key, "Status", v); }
void UserSettingsStore::SetDir(const std::string& key, const std::string& v) { SetDownloadValue(key, "Dir", v); }
void UserSettingsStore::SetTmp(const std::string& key, const std::string& v) { SetDownloadValue(key, "Tmp", v); }
void UserSettingsStore::SetDLM(const std::string& key, const std::string& v) { SetDownloadValue(key, "DLM", v); }
void UserSettingsStore::SetURL(const std::string& key, const std::string& v) { SetDownloadValue(key, "URL", v); }
void UserSettingsStore::SetCompleted(const std::string& key, const std::string& v)
{
    SetDownloadValue(key, "Completed", v);
}

void UserSettingsStore::SetDownloadValue(const std::string& productKey, const char* attribute,
                                         const std::string& value)
{
    // An existing product has its first DOWNLOAD updated or one appended; otherwise a new product
    // goes under the root, or into a new document when there is no root.
    if (TiXmlElement* product = FindProduct(productKey))
        SetOrAppend(*product, ElementWith("DOWNLOAD", attribute, value));
    else if (TiXmlElement* root = document_->RootElement())
        root->InsertEndChild(ProductElement(productKey, attribute, value));
    else
        StartDocument(ProductElement(productKey, attribute, value));
}

// A new document with a USER_SETTINGS root holding firstChild. Unlike the
// shared store's, it leaves loaded_ as it was.
void UserSettingsStore::StartDocument(TiXmlElement&& firstChild)
{
    document_ = NewXmlDocument("USER_SETTINGS", firstChild);
}

bool UserSettingsStore::LoadProxySettings(ProxySettings& settings) const
{
    // Needs a loaded file; fields of settings are left as they were when SERVER or AUTHENTICATION
    // is missing.
    TiXmlElement* proxy = loaded_ ? FirstChild(document_->RootElement(), "PROXY") : nullptr;
    if (!proxy)
        return false;
    if (TiXmlElement* server = proxy->FirstChildElement("SERVER")) {
        settings.server = Text(server->Attribute("IP"));
        settings.port = Text(server->Attribute("Port"));
    }
    if (TiXmlElement* authentication = proxy->FirstChildElement("AUTHENTICATION")) {
        settings.user = Text(authentication->Attribute("UserName"));
        // Deciphered under the stored user name, the one it was enciphered under; an absent or
        // empty Password gives an empty password.
        settings.password = DecipherProxyPassword(settings.user, Text(authentication->Attribute("Password")));
    }
    return true;
}

void UserSettingsStore::StoreProxySettings(const ProxySettings& settings)
{
    // An empty password is stored as empty text rather than enciphered.
    const std::string stored =
        settings.password.empty() ? std::string() : EncipherProxyPassword(settings.user, settings.password);
    TiXmlElement server("SERVER");
    server.SetAttribute("IP", settings.server.c_str());
    server.SetAttribute("Port", settings.port.c_str());
    TiXmlElement authentication("AUTHENTICATION");
    authentication.SetAttribute("UserName", settings.user.c_str());
    authentication.SetAttribute("Password", stored.c_str());

    TiXmlElement* root = document_->RootElement();
    TiXmlElement* proxy = FirstChild(root, "PROXY");
    // Without a PROXY element, a new one holding both children goes under the root, or into a new
    // document when there is no root.
    if (!proxy) {
        TiXmlElement fresh("PROXY");
        fresh.InsertEndChild(server);
        fresh.InsertEndChild(authentication);
        if (root)
            root->InsertEndChild(fresh);
        else
            StartDocument(std::move(fresh));
        return;
    }
    // All four attributes are always written, so values from an earlier store do not linger in an
    // existing PROXY.
    SetOrAppend(*proxy, server);
    SetOrAppend(*proxy, authentication);
}

// Writes empty values into PROXY rather than removing the element.
void UserSettingsStore::ClearProxySettings() { StoreProxySettings(ProxySettings{}); }

}  // namespace haulmark
