#include "config/UserSettingsStore.h"

#include <tinyxml.h>

#include "config/Folders.h"
#include "config/ProxyCredentials.h"
#include "config/XmlFile.h"

namespace haulmark {

namespace {

constexpr mode_t kUserFileMode = 0600;  // holds the proxy credentials

const char* Text(const char* value) { return value ? value : ""; }

TiXmlElement* FirstChild(TiXmlElement* parent, const char* name)
{
    return parent ? parent->FirstChildElement(name) : nullptr;
}

TiXmlElement ElementWith(const char* name, const char* attribute, const std::string& value)
{
    TiXmlElement element(name);
    element.SetAttribute(attribute, value.c_str());
    return element;
}

TiXmlElement ProductElement(const std::string& productKey, const char* attribute, const std::string& value)
{
    TiXmlElement product = ElementWith("PRODUCT", "ID", productKey);
    product.InsertEndChild(ElementWith("DOWNLOAD", attribute, value));
    return product;
}

}  // namespace

UserSettingsStore::UserSettingsStore() : document_(std::make_unique<TiXmlDocument>())
{
    const std::string base = GetSpecialFolderPath(kLocalAppDataFolder);
    if (base.empty())
        return;
    folder_ = base + "/" + kFolderName;
    path_ = folder_ + "/" + kFileName;
    loaded_ = document_->LoadFile(path_.c_str());
}

UserSettingsStore::~UserSettingsStore() = default;

bool UserSettingsStore::Save()
{
    if (!document_->RootElement() || path_.empty())
        return false;
    if (!CreateFolderPath(folder_, 0755))
        return false;
    return SaveXmlFile(*document_, path_, kUserFileMode);
}

TiXmlElement* UserSettingsStore::FindProduct(const std::string& productKey) const
{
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
    if (TiXmlElement* product = FindProduct(productKey)) {
        if (TiXmlElement* download = product->FirstChildElement("DOWNLOAD"))
            download->SetAttribute(attribute, value.c_str());
        else
            product->InsertEndChild(ElementWith("DOWNLOAD", attribute, value));
    } else if (TiXmlElement* root = document_->RootElement()) {
        root->InsertEndChild(ProductElement(productKey, attribute, value));
    } else {
        StartDocument(ProductElement(productKey, attribute, value));
    }
}

// A new document: the declaration and a USER_SETTINGS root holding firstChild.
void UserSettingsStore::StartDocument(TiXmlElement&& firstChild)
{
    auto document = std::make_unique<TiXmlDocument>();
    document->InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement root("USER_SETTINGS");
    root.InsertEndChild(firstChild);
    document->InsertEndChild(root);
    document_ = std::move(document);
}

bool UserSettingsStore::LoadProxySettings(ProxySettings& settings) const
{
    TiXmlElement* proxy = loaded_ ? FirstChild(document_->RootElement(), "PROXY") : nullptr;
    if (!proxy)
        return false;
    if (TiXmlElement* server = proxy->FirstChildElement("SERVER")) {
        settings.server = Text(server->Attribute("IP"));
        settings.port = Text(server->Attribute("Port"));
    }
    if (TiXmlElement* authentication = proxy->FirstChildElement("AUTHENTICATION")) {
        settings.user = Text(authentication->Attribute("UserName"));
        settings.password = DecipherProxyPassword(settings.user, Text(authentication->Attribute("Password")));
    }
    return true;
}

void UserSettingsStore::StoreProxySettings(const ProxySettings& settings)
{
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
    if (TiXmlElement* existing = proxy->FirstChildElement("SERVER")) {
        existing->SetAttribute("IP", settings.server.c_str());
        existing->SetAttribute("Port", settings.port.c_str());
    } else {
        proxy->InsertEndChild(server);
    }
    if (TiXmlElement* existing = proxy->FirstChildElement("AUTHENTICATION")) {
        existing->SetAttribute("UserName", settings.user.c_str());
        existing->SetAttribute("Password", stored.c_str());
    } else {
        proxy->InsertEndChild(authentication);
    }
}

void UserSettingsStore::ClearProxySettings() { StoreProxySettings(ProxySettings{}); }

}  // namespace haulmark
