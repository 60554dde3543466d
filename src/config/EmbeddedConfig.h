#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ElfResources.h"

namespace haulmark {

class ResourceDataList;

// The per-copy configuration: raw text in string blocks 1 to 31 of the
// program's resources. A block that is missing or empty is absent; a value
// that is empty for a purchase is stored as a single blank.
enum ConfigBlock : int {
    IDR_PRODUCT_NAME = 1,
    IDR_SERIAL_NUMBER = 3,
    IDR_PRODUCT_LICENSE_ID = 6,
    IDR_DIGITAL_LICENSE_XML = 7,
    IDR_DIGITAL_RECEIPT_XML = 8,
    IDR_DOWNLOAD_SIZE = 9,
    IDR_PRODUCT_FILE_NAME = 11,
    IDR_AFFILIATE_ID = 13,
    IDR_PUBLISHER_ID = 16,
    IDR_OFFER_ID = 17,
    IDR_SHARED_SETTINGS_MODE = 20,
    IDR_DOWNLOAD_ID = 21,
    IDR_HOSTNAME = 22,
    IDR_PAYLOAD_DESCRIPTOR = 25,
    IDR_RETAILER_SUPPORT_EMAIL = 26,
    IDR_RETAILER_SUPPORT_PHONENUMBER = 27,
    IDR_RETAILER_COMPANY_NAME = 28,
    IDR_PAYLOAD_CRC = 30,
    IDR_BRAND_ID = 31,
};

constexpr int kFirstConfigBlock = 1;
constexpr int kLastConfigBlock = 31;
// The program's banner and icon travel with the configuration.
constexpr uint32_t kBannerBitmapId = 5;
constexpr uint32_t kIconGroupId = 1;
// The icon image ids an icon group lists, in entry order; false when the
// group is shorter than its entry count says.
bool IconGroupImageIds(const std::string& group, std::vector<uint16_t>& ids);

// The block's name in the "ResourceData" form ("IDR_PRODUCT_NAME"); blocks
// without a name of their own are called "IDR_BLOCK_<id>".
std::string ConfigBlockName(int id);

// Reads resources of the own program or of another file opened as data.
class ResourceModule {
public:
    bool OpenOwnModule();
    bool OpenFileAsData(const std::string& path);
    void Close();
    bool IsOpen() const { return open_; }

    // The block's text; false (text unchanged) when the module is not open
    // or the block is missing or empty.
    bool ReadBlock(int id, std::string& text) const;
    bool ReadRaw(uint32_t type, uint32_t id, std::string& bytes) const;

private:
    ResourceImage image_;
    bool open_ = false;
};

// One update of a file's resources. Closing an open update commits what was
// written (by Commit); an update that wrote nothing leaves the file untouched.
class ResourceUpdater {
public:
    ~ResourceUpdater();
    bool Begin(const std::string& path);
    // Writes nothing and gives false for an empty text.
    bool WriteBlock(int id, const std::string& text);
    bool WriteBitmap(uint32_t id, const std::string& bytes);
    bool WriteIconGroup(uint32_t id, const std::string& bytes);
    bool WriteIcon(uint32_t id, const std::string& bytes);
    // The block's text as the update holds it now; false when absent or empty.
    bool ReadBlock(int id, std::string& text) const;
    // Rewrites the file (ResourceUpdate::Commit).
    bool Commit();
    // Changes the file where it is, keeping every byte of it
    // (ResourceUpdate::CommitInPlace).
    bool CommitInPlace();
    // Ends the update without touching the file.
    void Discard();
    // The update, for why Begin or a commit failed and what the file holds.
    const ResourceUpdate& Update() const { return update_; }

private:
    bool Write(uint32_t type, uint32_t id, const std::string& bytes);
    ResourceUpdate update_;
    bool written_ = false;
};

// A value of the own program's configuration.
bool ReadConfigurationValue(int id, std::string& text);
// A block of another file, opened as data.
bool ReadProductFileBlock(const std::string& path, int id, std::string& text);
// Writes one block into a file: begin, write, commit.
bool WriteProductFileBlock(const std::string& path, int id, const std::string& text);

// Adds the block to list under its ConfigBlockName when module holds it;
// false only when list refuses it.
bool AddConfigBlock(const ResourceModule& module, int id, ResourceDataList& list);
// The configuration that travels with the product, as "ResourceData" text.
bool CollectConfigurationXml(std::string& xml);
// Writes the purchase blocks (1, 3, 13, 6, 7, 8, 9 in this order), the banner
// and the icon into an open update, without committing it. Stops at the
// first block or image that is missing or cannot be written, with false;
// what was written before stays in the update.
bool StampConfiguration(ResourceUpdater& update);
// The same into the product file: begin, write, commit. What was written
// before a failure is committed all the same.
bool StampConfiguration(const std::string& productPath);

// The values the main window reads when it opens, with their defaults.
struct StartupConfiguration {
    std::string productName;
    std::string productKey;
    std::string downloadSizeText;
    int64_t downloadSize = 0;
    std::string retailerCompanyName;
    std::string supportEmail;
    std::string supportPhone;
    bool sharedSettingsMode = false;
};
StartupConfiguration ReadStartupConfiguration();
// Leading-digits conversion: leading blanks and a sign accepted, stops at the
// first other character, no digits give 0.
int64_t ParseDownloadSize(const std::string& text);
// The product file's name: block 11, else the product name and ".exe".
std::string ReadProductFileName(const std::string& productName);

// The maker's own contacts, shown when a copy carries no retailer's.
extern const char* const kDefaultRetailerCompanyName;
extern const char* const kDefaultSupportEmail;
extern const char* const kDefaultSupportPhone;

}  // namespace haulmark
