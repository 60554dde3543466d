#include "app/ProductStamping.h"

#include "config/EmbeddedConfig.h"
#include "payload/PayloadFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "server/ResourceDataList.h"

namespace haulmark {

namespace {

constexpr int kPayloadCrcId = IDR_PAYLOAD_CRC;

int64_t ProductSize(const std::string& path)
{
    File file;
    return file.Open(path, File::Mode::ReadOnly) ? file.Size() : 0;
}

}  // namespace

bool StampByTrailer(const std::string& productPath, uint32_t checksum)
{
    std::string xml;
    CollectConfigurationXml(xml);
    ResourceDataList entries(xml);
    entries.Set(kPayloadCrcId, kPayloadCrcName, std::to_string(checksum));
    PayloadFile().AppendTrailer(productPath, entries.ToXml());
    return true;
}

bool StampByResources(const std::string& productPath, uint32_t checksum)
{
    std::string descriptor;
    ReadProductFileBlock(productPath, IDR_PAYLOAD_DESCRIPTOR, descriptor);
    const bool wrapped = PayloadFile::IsDescriptor(descriptor);
    const std::string held = productPath + ".tmp";
    PayloadFile files;
    // Without its payload safely aside the product must not be touched: a
    // resource update drops whatever follows the program.
    if (wrapped && files.ExtractPayload(productPath, descriptor, held) != PayloadResult::Ok)
        return false;
    StampConfiguration(productPath);
    WriteProductFileBlock(productPath, kPayloadCrcId, std::to_string(checksum));
    if (!wrapped)
        return true;
    std::string fresh;
    if (files.BuildDescriptor(productPath, held, fresh) != PayloadResult::Ok ||
        !WriteProductFileBlock(productPath, IDR_PAYLOAD_DESCRIPTOR, fresh))
        return false;
    files.AppendPayload(productPath, held, fresh);
    DeleteFile(held);
    return true;
}

bool StampProduct(const std::string& productPath, uint32_t checksum)
{
    return uint64_t(ProductSize(productPath)) >= kLargePayloadThreshold ? StampByTrailer(productPath, checksum)
                                                                       : StampByResources(productPath, checksum);
}

}  // namespace haulmark
