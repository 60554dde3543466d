#include "app/DownloadCompletion.h"

#include "app/MainDownloadDialog.h"
#include "config/EmbeddedConfig.h"
#include "config/SharedSettingsStore.h"
#include "config/UserSettingsStore.h"
#include "payload/PayloadFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/OwnModule.h"
#include "platform/Paths.h"
#include "server/ResourceDataList.h"

namespace haulmark {

namespace {

constexpr int kPayloadCrcId = IDR_PAYLOAD_CRC;

int64_t ProductSize(const std::string& path)
{
    File file;
    return file.Open(path, File::Mode::ReadOnly) ? file.Size() : 0;
}

// In shared-settings mode the shared settings record the product instead.
void RecordInSharedSettings(const DownloadSession& session)
{
    std::string publisher, offer, brand;
    ReadConfigurationValue(IDR_PUBLISHER_ID, publisher);
    ReadConfigurationValue(IDR_OFFER_ID, offer);
    ReadConfigurationValue(IDR_BRAND_ID, brand);
    SharedSettingsStore shared;
    shared.SetOffer(publisher, session.productKey, offer);
    shared.SetBrand(publisher, session.productKey, brand);
    shared.SetSupportRetailer(publisher, session.productKey, session.support.company);
    shared.SetSupportPhone(publisher, session.productKey, session.support.phone);
    shared.SetSupportEmai(publisher, session.productKey, session.support.email);
    shared.Save();
}

}  // namespace

void DownloadCompletion(void* dialog, TransferEvent event, uint32_t bytesDone, uint32_t totalSize)
{
    if (dialog)
        static_cast<MainDownloadDialog*>(dialog)->OnTransferEvent(event, bytesDone, totalSize);
}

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

void CompleteDownload(MainDownloadDialog& dialog, uint32_t totalSize)
{
    DownloadSession& session = dialog.Session();
    FrontEnd& frontEnd = dialog.Front();
    frontEnd.EnableItem(Control::MainButton, false);
    if (session.workingFolder.empty())
        session.workingFolder = CurrentDirectory();
    {
        UserSettingsStore settings;
        settings.SetDLM(session.productKey,
                        session.workingFolder + kPathSeparator + OwnProgramName() + ".exe");
        settings.Save();
    }

    if (session.sharedSettingsMode) {
        RecordInSharedSettings(session);
    } else {
        frontEnd.SetWaitCursor(true);
        const std::string& product = session.request.finalPath;
        const uint32_t checksum = dialog.Task().Checksum();
        const bool stamped = uint64_t(ProductSize(product)) >= kLargePayloadThreshold
                                 ? StampByTrailer(product, checksum)
                                 : StampByResources(product, checksum);
        frontEnd.SetWaitCursor(false);
        if (!stamped) {
            dialog.PostFailure();
            return;
        }
    }
    {
        UserSettingsStore settings;
        settings.SetStatus(session.productKey, kStatusComplete);
        settings.Save();
    }
    dialog.ShowComplete(totalSize);
}

}  // namespace haulmark
