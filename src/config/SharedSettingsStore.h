#pragma once

#include <memory>
#include <string>

#include "config/Folders.h"

class TiXmlDocument;
class TiXmlElement;

namespace haulmark {

// The settings that every copy on the machine shares, readable and writable
// by every user: the transaction server's address, each product's ids and
// support contacts, and where each offer's branding images are stored.
class SharedSettingsStore {
public:
    static constexpr const char* kFileName = "Shared_Settings.xml";
    static constexpr unsigned kFolderMode = kSharedFolderMode;  // every user may add files

    SharedSettingsStore();
    ~SharedSettingsStore();

    bool Save();
    bool IsLoaded() const { return loaded_; }
    const std::string& Folder() const { return folder_; }
    const std::string& Path() const { return path_; }

    std::string GetHost() const;
    void SetHost(const std::string& name);
    void ClearHost() { SetHost(std::string()); }

    void SetProductValue(const std::string& publisherId, const std::string& productKey, const char* element,
                         const std::string& value);
    void SetOffer(const std::string& publisher, const std::string& key, const std::string& value);
    void SetBrand(const std::string& publisher, const std::string& key, const std::string& value);
    void SetSupportRetailer(const std::string& publisher, const std::string& key, const std::string& value);
    void SetSupportPhone(const std::string& publisher, const std::string& key, const std::string& value);
    void SetSupportEmai(const std::string& publisher, const std::string& key, const std::string& value);

    void SetResourcePath(const std::string& offerId, const char* element, const std::string& path);
    void SetWatermark(const std::string& offerId, const std::string& path);
    void SetBanner(const std::string& offerId, const std::string& path);

private:
    TiXmlElement* Root();
    void StartDocument(TiXmlElement&& firstChild);

    std::unique_ptr<TiXmlDocument> document_;
    std::string folder_;
    std::string path_;
    bool loaded_ = false;
};

}  // namespace haulmark
