#include "app/DownloadCompletion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/MainDownloadDialog.h"
#include "app/ProductStamping.h"
#include "app/Strings.h"
#include "config/EmbeddedConfig.h"
#include "config/SharedSettingsStore.h"
#include "config/UserSettingsStore.h"
#include "download/ProgressRecord.h"
#include "platform/File.h"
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

void DownloadCompletion(void* dialog, TransferEvent event, uint64_t bytesDone, uint64_t totalSize)
{
    if (dialog)
        static_cast<MainDownloadDialog*>(dialog)->OnTransferEvent(event, bytesDone, totalSize);
}

namespace {

void RecordDownloadFolder(DownloadSession& session, UserSettingsStore& settings)
{
    if (session.workingFolder.empty())
        session.workingFolder = CurrentDirectory();
    settings.SetDLM(session.productKey, session.workingFolder + kPathSeparator + OwnProgramName() + ".exe");
}

// Stamps the product (or, in shared-settings mode, records it in the shared
// settings); false with why when it could not be done. held is the product
// with its lock, let go when stamping needs it (StampProduct).
bool FinishProduct(MainDownloadDialog& dialog, uint32_t checksum, bool stamped, std::string& why, File& held)
{
    DownloadSession& session = dialog.Session();
    if (session.sharedSettingsMode) {
        RecordInSharedSettings(session);
        return true;
    }
    if (stamped)
        return true;
    FrontEnd& frontEnd = dialog.Front();
    frontEnd.SetWaitCursor(true);
    std::string whyNotStamped;
    const bool done = StampProduct(session.request.finalPath, checksum, &whyNotStamped, &held);
    frontEnd.SetWaitCursor(false);
    if (!done)
        why = FailedFinishingText(whyNotStamped);
    return done;
}

// The end of every finished download: recorded complete, its record gone.
void RecordComplete(const DownloadSession& session)
{
    UserSettingsStore settings;
    settings.SetStatus(session.productKey, kStatusComplete);
    settings.Save();
    DeleteFile(ProgressRecordPath(session.partialPathInUse));
}

}  // namespace

std::string FailedFinishingText(const std::string& why)
{
    char text[512];
    std::snprintf(text, sizeof text, Strings::FailedFinishing, why.empty() ? "" : why.c_str());
    return text;
}

void CompleteDownload(MainDownloadDialog& dialog, uint64_t totalSize, uint32_t checksum)
{
    DownloadSession& session = dialog.Session();
    // The transfer's lock on the product, kept on till it is finished.
    File held = dialog.Task().TakeFinishedFile();
    dialog.Front().EnableItem(Control::MainButton, false);
    {
        // Until it is recorded complete, a download cut short from here on is
        // finished by the next start: the progress record names it.
        UserSettingsStore settings;
        RecordDownloadFolder(session, settings);
        settings.SetStatus(session.productKey, kStatusInProgress);
        settings.SetTmp(session.productKey, session.partialPathInUse);
        settings.Save();
    }
    std::string why;
    if (!FinishProduct(dialog, checksum, /*stamped=*/false, why, held)) {
        dialog.PostFailure(why, /*completionPending=*/true);
        return;
    }
    RecordComplete(session);
    dialog.ShowComplete(totalSize);
}

FinishResult FinishInterruptedDownload(MainDownloadDialog& dialog, std::string& why)
{
    DownloadSession& session = dialog.Session();
    const std::string& partial = session.partialPathInUse;
    const std::string& product = session.request.finalPath;
    ProgressRecord record;
    if (partial.empty() || !ReadProgressRecord(ProgressRecordPath(partial), record) ||
        record.info.totalSize == kUnknownTotalSize || record.written.bytes != record.info.totalSize)
        return FinishResult::NothingToFinish;
    const ProgressPoint payload = record.written;

    // The lock keeps another copy of the program off the product meanwhile.
    File held;
    FileError error = FileError::None;
    bool stamped = false;
    bool ours = false;
    if (held.Open(partial, File::Mode::OpenExisting, &error, /*exclusive=*/true)) {
        // Cut short before the move: the partial file holds it all.
        ours = FileHoldsPoint(held, payload) && held.Truncate(int64_t(payload.bytes));
        if (ours && !MoveFile(partial, product)) {
            why = FailedFinishingText(std::strerror(errno));
            return FinishResult::Failed;
        }
    } else if (error == FileError::Busy) {
        return FinishResult::NothingToFinish;  // another copy is at it
    } else {
        // Read before the lock is taken: on Windows the system's loader reads
        // the stamp, and the lock's share mode would keep it out.
        stamped = !session.sharedSettingsMode && IsStampedWith(product, payload.crc);
        if (held.Open(product, File::Mode::OpenExisting, &error, /*exclusive=*/true)) {
            // Unstamped, whatever a cut-short stamping appended goes.
            ours = stamped || (FileHoldsPoint(held, payload) && held.Truncate(int64_t(payload.bytes)));
        } else if (error == FileError::Busy) {
            return FinishResult::NothingToFinish;
        }
    }
    if (!ours) {
        // The record speaks of a download that is no longer there.
        DeleteFile(ProgressRecordPath(partial));
        return FinishResult::NothingToFinish;
    }
    {
        UserSettingsStore settings;
        RecordDownloadFolder(session, settings);
        settings.Save();
    }
    if (!FinishProduct(dialog, payload.crc, stamped, why, held))
        return FinishResult::Failed;
    session.info.totalSize = record.info.totalSize;
    RecordComplete(session);
    return FinishResult::Finished;
}

}  // namespace haulmark
