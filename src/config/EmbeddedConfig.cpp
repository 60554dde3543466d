/*
 * Reads and writes the per-copy configuration kept as string blocks and images in a program's
 * resources. ResourceModule loads a resource image from the running program or from another file
 * and hands out block text or raw bytes. ResourceUpdater collects writes to a file and, when it is
 * destroyed, commits them only if a write succeeded since the last Commit or Discard. The free
 * functions combine the two: they read one value, gather blocks into "ResourceData" text, stamp
 * purchase blocks, banner and icon into a product file, and read the startup values with fallback
 * contacts.
 */
#include "config/EmbeddedConfig.h"

#include <cctype>
#include <vector>

#include "platform/LittleEndian.h"
#include "platform/OwnModule.h"
#include "server/ResourceDataList.h"

namespace haulmark {

#ifndef HAULMARK_DEFAULT_RETAILER
// Each default is used only when the build does not already define the macro, so a build can
// supply its own text.
#define HAULMARK_DEFAULT_RETAILER "Kestrova"
#endif
#ifndef HAULMARK_DEFAULT_SUPPORT_EMAIL
#define HAULMARK_DEFAULT_SUPPORT_EMAIL "support@kestrova.invalid"
#endif
#ifndef HAULMARK_DEFAULT_SUPPORT_PHONE
#define HAULMARK_DEFAULT_SUPPORT_PHONE "+1 555 0199"
#endif

const char* const kDefaultRetailerCompanyName = HAULMARK_DEFAULT_RETAILER;
const char* const kDefaultSupportEmail = HAULMARK_DEFAULT_SUPPORT_EMAIL;
const char* const kDefaultSupportPhone = HAULMARK_DEFAULT_SUPPORT_PHONE;

namespace {

// Pairs a block id with its "ResourceData" name for the linear lookup in ConfigBlockName.
struct NamedBlock {
    int id;
    const char* name;
};

constexpr NamedBlock kBlockNames[] = {
    {IDR_PRODUCT_NAME, "IDR_PRODUCT_NAME"},
    {IDR_SERIAL_NUMBER, "IDR_SERIAL_NUMBER"},
    {IDR_PRODUCT_LICENSE_ID, "IDR_PRODUCT_LICENSE_ID"},
    {IDR_DIGITAL_LICENSE_XML, "IDR_DIGITAL_LICENSE_XML"},
    {IDR_DIGITAL_RECEIPT_XML, "IDR_DIGITAL_RECEIPT_XML"},
    {IDR_DOWNLOAD_SIZE, "IDR_DOWNLOAD_SIZE"},
    {IDR_PRODUCT_FILE_NAME, "IDR_PRODUCT_FILE_NAME"},
    {IDR_AFFILIATE_ID, "IDR_AFFILIATE_ID"},
    {IDR_PUBLISHER_ID, "IDR_PUBLISHER_ID"},
    {IDR_OFFER_ID, "IDR_OFFER_ID"},
    {IDR_SHARED_SETTINGS_MODE, "IDR_SHARED_SETTINGS_MODE"},
    {IDR_DOWNLOAD_ID, "IDR_DOWNLOAD_ID"},
    {IDR_HOSTNAME, "IDR_HOSTNAME"},
    {IDR_PAYLOAD_DESCRIPTOR, "IDR_PAYLOAD_DESCRIPTOR"},
    {IDR_RETAILER_SUPPORT_EMAIL, "IDR_RETAILER_SUPPORT_EMAIL"},
    {IDR_RETAILER_SUPPORT_PHONENUMBER, "IDR_RETAILER_SUPPORT_PHONENUMBER"},
    {IDR_RETAILER_COMPANY_NAME, "IDR_RETAILER_COMPANY_NAME"},
    {IDR_PAYLOAD_CRC, "IDR_PAYLOAD_CRC"},
    {IDR_BRAND_ID, "IDR_BRAND_ID"},
};

// The blocks that travel with the product as "ResourceData" text, in the
// order they are read.
constexpr int kCollectedBlocks[] = {1, 3, 13, 6, 7, 8, 9, 16, 17, 22, 11, 26, 27, 28};
// The blocks written into the product's own resources, in this order.
constexpr int kStampedBlocks[] = {1, 3, 13, 6, 7, 8, 9};

// Icon group layout as read here: a 6-byte header with the little-endian entry count at offset 4,
// then 14-byte entries with the image id at offset 12 of each. With a count of 2, the group needs
// 6 + 28 = 34 bytes, and the ids sit at bytes 18 and 32.
constexpr size_t kIconGroupHeaderSize = 6;
constexpr size_t kIconGroupEntrySize = 14;
constexpr size_t kIconIdOffset = 12;

// Copies icon group 1 and every icon image it lists.
bool CopyIconGroup(const ResourceModule& own, ResourceUpdater& update)
{
    // The group is written into the update before its image ids are read, so a failure further on
    // still leaves the group in the update.
    std::string group;
    if (!own.ReadRaw(kRtGroupIcon, kIconGroupId, group) || group.size() < kIconGroupHeaderSize ||
        !update.WriteIconGroup(kIconGroupId, group))
        return false;
    std::vector<uint16_t> iconIds;
    if (!IconGroupImageIds(group, iconIds))
        return false;
    for (const uint16_t iconId : iconIds) {
        std::string icon;
        if (!own.ReadRaw(kRtIcon, iconId, icon) || !update.WriteIcon(iconId, icon))
            return false;
    }
    return true;
}

}  // namespace

bool IconGroupImageIds(const std::string& group, std::vector<uint16_t>& ids)
{
    if (group.size() < kIconGroupHeaderSize)
        return false;
    // The count comes from the header, so a damaged group can claim more entries than it holds;
    // the size check below catches that.
    const uint16_t count = LoadLe16(group, 4);
    // For example, a count of 3 needs at least 6 + 3 * 14 = 48 bytes.
    if (group.size() < kIconGroupHeaderSize + size_t{count} * kIconGroupEntrySize)
        return false;
    // ids is cleared only after both checks pass, so a false result leaves the caller's vector as
    // it was.
    ids.clear();
    for (size_t entry = 0; entry < count; ++entry)
        ids.push_back(LoadLe16(group, kIconGroupHeaderSize + entry * kIconGroupEntrySize + kIconIdOffset));
    return true;
}

std::string ConfigBlockName(int id)
{
    for (const NamedBlock& block : kBlockNames)
        if (block.id == id)
            return block.name;
    // An id missing from the table gets a made-up name, for example 2 gives "IDR_BLOCK_2".
    return "IDR_BLOCK_" + std::to_string(id);
}

bool ResourceModule::OpenOwnModule() { return OpenFileAsData(OwnModulePath()); }

bool ResourceModule::OpenFileAsData(const std::string& path)
{
    // The image is reset before loading, so a failed load leaves nothing from a file opened
    // earlier.
    image_ = ResourceImage();
    open_ = image_.LoadFile(path);
    return open_;
}

void ResourceModule::Close()
{
    image_ = ResourceImage();
    open_ = false;
}

bool ResourceModule::ReadBlock(int id, std::string& text) const
{
    std::string bytes;
    // text is assigned only on success, so a caller's preset value survives a missing block;
    // ReadStartupConfiguration depends on this.
    if (!ReadRaw(kRtString, uint32_t(id), bytes) || bytes.empty())
        return false;
    text = std::move(bytes);
    return true;
}

bool ResourceModule::ReadRaw(uint32_t type, uint32_t id, std::string& bytes) const
{
    return open_ && image_.Find(type, id, bytes) && !bytes.empty();
}

ResourceUpdater::~ResourceUpdater()
{
    // written_ is true only after a successful write that no Commit or Discard has followed, so an
    // update that failed or wrote nothing leaves the file untouched.
    if (written_)
        update_.Commit();
    else
        update_.Discard();
}

bool ResourceUpdater::Begin(const std::string& path) { return update_.Begin(path); }

bool ResourceUpdater::Write(uint32_t type, uint32_t id, const std::string& bytes)
{
    if (bytes.empty() || !update_.Write(type, id, bytes))
        return false;
    // Set only after the write succeeds, so a refused or empty write alone never causes a commit
    // at destruction.
    written_ = true;
    return true;
}

bool ResourceUpdater::WriteBlock(int id, const std::string& text) { return Write(kRtString, uint32_t(id), text); }
bool ResourceUpdater::WriteBitmap(uint32_t id, const std::string& bytes) { return Write(kRtBitmap, id, bytes); }
bool ResourceUpdater::WriteIconGroup(uint32_t id, const std::string& bytes) { return Write(kRtGroupIcon, id, bytes); }
bool ResourceUpdater::WriteIcon(uint32_t id, const std::string& bytes) { return Write(kRtIcon, id, bytes); }

bool ResourceUpdater::ReadBlock(int id, std::string& text) const
{
    std::string bytes;
    if (!update_.Find(kRtString, uint32_t(id), bytes) || bytes.empty())
        return false;
    text = std::move(bytes);
    return true;
}

bool ResourceUpdater::Commit()
{
    // Cleared before committing, so the destructor discards instead of committing a second time,
    // even when this commit fails.
    written_ = false;
    return update_.IsOpen() && update_.Commit();
}

bool ResourceUpdater::CommitInPlace()
{
    written_ = false;
    return update_.IsOpen() && update_.CommitInPlace();
}

void ResourceUpdater::Discard()
{
    written_ = false;
    update_.Discard();
}

bool ReadConfigurationValue(int id, std::string& text)
{
    ResourceModule own;
    return own.OpenOwnModule() && own.ReadBlock(id, text);
}

bool ReadProductFileBlock(const std::string& path, int id, std::string& text)
{
    ResourceModule product;
    return product.OpenFileAsData(path) && product.ReadBlock(id, text);
}

bool WriteProductFileBlock(const std::string& path, int id, const std::string& text)
{
    ResourceUpdater update;
    return update.Begin(path) && update.WriteBlock(id, text) && update.Commit();
}

bool AddConfigBlock(const ResourceModule& module, int id, ResourceDataList& list)
{
    std::string value;
    // A block the module lacks counts as success and is skipped; only a refusal by list gives
    // false.
    return !module.ReadBlock(id, value) || list.Add(id, ConfigBlockName(id), value);
}

bool CollectConfigurationXml(std::string& xml)
{
    ResourceModule own;
    // The open result is ignored: if it fails, every block reads as absent and is skipped, and the
    // call still gives true.
    own.OpenOwnModule();
    ResourceDataList list;
    for (int id : kCollectedBlocks)
        if (!AddConfigBlock(own, id, list))
            return false;
    xml = list.ToXml();
    return true;
}

bool StampConfiguration(ResourceUpdater& update)
{
    ResourceModule own;
    if (!own.OpenOwnModule())
        return false;
    // Blocks are written in table order, and the loop stops at the first one that is missing or
    // refused. Blocks written before that stay in the update.
    for (int id : kStampedBlocks) {
        std::string value;
        if (!own.ReadBlock(id, value) || !update.WriteBlock(id, value))
            return false;
    }
    std::string banner;
    // The banner bitmap must exist and be written before the icon group is copied.
    if (!own.ReadRaw(kRtBitmap, kBannerBitmapId, banner) || !update.WriteBitmap(kBannerBitmapId, banner))
        return false;
    return CopyIconGroup(own, update);
}

bool StampConfiguration(const std::string& productPath)
{
    // One update, since each commit rewrites the whole product file. Whatever
    // was written before a failure stays: the update commits when it goes out
    // of scope.
    ResourceUpdater update;
    return update.Begin(productPath) && StampConfiguration(update) && update.Commit();
}

int64_t ParseDownloadSize(const std::string& text)
{
    // A trace: "  -42kB" skips two blanks, takes the minus sign, reads 42, stops at 'k' and
    // returns -42.
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const int digit = text[at] - '0';
        // value * 10 + digit would exceed INT64_MAX exactly when value > (INT64_MAX - digit) / 10,
        // so the test catches overflow before it happens.
        if (value > (INT64_MAX - digit) / 10)
            return negative ? INT64_MIN : INT64_MAX;  // saturate like the C library does
        value = value * 10 + digit;
    }
    // value never exceeds INT64_MAX here, so negating it cannot overflow.
    return negative ? -value : value;
}

StartupConfiguration ReadStartupConfiguration()
{
    StartupConfiguration values;
    ResourceModule own;
    // If opening fails, every read below fails, leaving empty strings, a size of 0, the default
    // contacts and shared mode off.
    own.OpenOwnModule();
    own.ReadBlock(IDR_PRODUCT_NAME, values.productName);
    own.ReadBlock(IDR_PRODUCT_LICENSE_ID, values.productKey);
    own.ReadBlock(IDR_DOWNLOAD_SIZE, values.downloadSizeText);
    values.downloadSize = ParseDownloadSize(values.downloadSizeText);
    if (!own.ReadBlock(IDR_RETAILER_COMPANY_NAME, values.retailerCompanyName))
        values.retailerCompanyName = kDefaultRetailerCompanyName;
    if (!own.ReadBlock(IDR_RETAILER_SUPPORT_EMAIL, values.supportEmail))
        values.supportEmail = kDefaultSupportEmail;
    if (!own.ReadBlock(IDR_RETAILER_SUPPORT_PHONENUMBER, values.supportPhone))
        values.supportPhone = kDefaultSupportPhone;
    std::string mode;
    // Only the exact text "1" turns shared mode on; "1 " or "true" leave it off.
    values.sharedSettingsMode = own.ReadBlock(IDR_SHARED_SETTINGS_MODE, mode) && mode == "1";
    return values;
}

std::string ReadProductFileName(const std::string& productName)
{
    std::string fileName;
    // For example, productName "Foo" with no block 11 gives "Foo.exe".
    return ReadConfigurationValue(IDR_PRODUCT_FILE_NAME, fileName) ? fileName : productName + ".exe";
}

}  // namespace haulmark
