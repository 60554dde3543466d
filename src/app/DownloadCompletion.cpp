#include "app/DownloadCompletion.h"

#include "app/MainDownloadDialog.h"
#include "app/ProductStamping.h"
#include "config/EmbeddedConfig.h"
#include "config/SharedSettingsStore.h"
#include "config/UserSettingsStore.h"
#include "platform/FileSystem.h"
#include "platform/OwnModule.h"
#include "platform/Paths.h"

namespace haulmark {

namespace {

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
        const bool stamped = StampProduct(product, dialog.Task().Checksum());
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
