#pragma once

#include <memory>
#include <string>

#include "config/ProxySettings.h"

class TiXmlDocument;
class TiXmlElement;

namespace haulmark {

// Download status values stored as "Status".
constexpr const char* kStatusNotStarted = "NotStarted";
constexpr const char* kStatusInProgress = "InProgress";
constexpr const char* kStatusComplete = "Complete";

// The per-user settings file: each product's download state, found by its
// product key, and the user's proxy settings. A store lives for one
// operation: it loads the file, reads or changes values, saves, and goes.
class UserSettingsStore {
public:
    static constexpr const char* kFileName = "UserSettings.xml";

    UserSettingsStore();
    ~UserSettingsStore();

    // Writes the document back; false when it has no root element or the
    // folder or file cannot be written.
    bool Save();
    bool IsLoaded() const { return loaded_; }
    const std::string& Path() const { return path_; }

    std::string GetStatus(const std::string& productKey) const;
    std::string GetDir(const std::string& productKey) const;
    std::string GetTmp(const std::string& productKey) const;
    std::string GetCompleted(const std::string& productKey) const;

    void SetStatus(const std::string& productKey, const std::string& value);
    void SetDir(const std::string& productKey, const std::string& value);
    void SetTmp(const std::string& productKey, const std::string& value);
    void SetDLM(const std::string& productKey, const std::string& value);
    void SetURL(const std::string& productKey, const std::string& value);
    void SetCompleted(const std::string& productKey, const std::string& value);
    void SetDownloadValue(const std::string& productKey, const char* attribute, const std::string& value);

    // The proxy part; the password is kept enciphered in the file.
    bool LoadProxySettings(ProxySettings& settings) const;
    void StoreProxySettings(const ProxySettings& settings);
    void ClearProxySettings();

private:
    std::string GetDownloadValue(const std::string& productKey, const char* attribute) const;
    TiXmlElement* FindProduct(const std::string& productKey) const;
    void StartDocument(TiXmlElement&& firstChild);

    std::unique_ptr<TiXmlDocument> document_;
    std::string folder_;
    std::string path_;
    bool loaded_ = false;
};

}  // namespace haulmark
