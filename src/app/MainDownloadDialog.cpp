#include "app/MainDownloadDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>

#include "app/DownloadCompletion.h"
#include "app/ErrorReporting.h"
#include "app/InstallerLaunch.h"
#include "app/ProxySettingsDlg.h"
#include "app/Strings.h"
#include "app/TargetSelection.h"
#include "config/BrandingFolder.h"
#include "config/EmbeddedConfig.h"
#include "config/Folders.h"
#include "config/SharedSettingsStore.h"
#include "config/UserSettingsStore.h"
#include "download/PartialFile.h"
#include "platform/AutoResetEvent.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "server/DownloadUrlTransaction.h"

namespace haulmark {

namespace {

constexpr unsigned kWaitStepMs = 50;

bool EndsWithSeparator(const std::string& path) { return !path.empty() && path.back() == kPathSeparator; }

std::string WithoutCommas(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    return text;
}

// The size the size label shows, from the configured text.
uint64_t SizeLabelBytes(const std::string& text)
{
    const int64_t value = ParseDownloadSize(WithoutCommas(text));
    return value < 0 ? 0 : uint64_t(value);
}

// A file or folder name from outside (a URL, the configuration) as it may
// go on disk: cleaned like a product file name; "", "." and ".." refused.
bool SafeName(const std::string& raw, std::string& name)
{
    name = RemoveForbiddenCharacters(raw);
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

MainDownloadDialog::MainDownloadDialog(FrontEnd& frontEnd, const CommandLineSwitches& switches)
    : frontEnd_(frontEnd)
{
    session_.debugTrace = switches.outputDebugInfo;
    session_.noResume = switches.noResume;
}

MainDownloadDialog::~MainDownloadDialog() = default;

void MainDownloadDialog::SetTransferTiming(const TransferTiming& timing)
{
    timing_ = timing;
    task_.SetTiming(timing);
}

void MainDownloadDialog::SetStatusText(const std::string& text) { frontEnd_.SetItemText(Control::Status, text); }

void MainDownloadDialog::SetButton(const char* label) { frontEnd_.SetItemText(Control::MainButton, label); }

bool MainDownloadDialog::ShowError(int code)
{
    return haulmark::ShowError(frontEnd_, code, session_.support, session_.productName);
}

void MainDownloadDialog::CloseWithError(int code)
{
    ShowError(code);
    frontEnd_.EndDialog(Answer::Cancel);
}

// ---------------------------------------------------------------- opening

void MainDownloadDialog::OnInitDialog()
{
    frontEnd_.SetCaption(Strings::Caption);
    frontEnd_.SetItemText(Control::DownloadLabel, Strings::DownloadLabel);
    frontEnd_.SetItemText(Control::SizeLabel, Strings::SizeLabel);
    frontEnd_.SetItemText(Control::TargetLabel, Strings::TargetLabel);
    frontEnd_.SetItemText(Control::Browse, Strings::BrowseButton);
    frontEnd_.SetItemText(Control::IdleOnly, Strings::IdleCheckbox);
    frontEnd_.SetItemText(Control::MainButton, Strings::StartButton);
    frontEnd_.ShowItem(Control::IdleOnly, task_.Monitor().IsAvailable());

    const StartupConfiguration config = ReadStartupConfiguration();
    session_.productName = config.productName;
    session_.request.sizeStamp = DownloadRequest::kSizeStamp;
    frontEnd_.FitTitle(session_.productName);
    session_.productKey = config.productKey;
    session_.downloadSize = config.downloadSize;
    session_.support = {config.retailerCompanyName, config.supportPhone, config.supportEmail};
    session_.sharedSettingsMode = config.sharedSettingsMode;
    const uint64_t sizeLabelBytes = SizeLabelBytes(config.downloadSizeText);

    if (session_.productKey.empty() || session_.productName.empty()) {
        CloseWithError(ErrorCode::ConfigIncomplete);
        return;
    }
    ChooseTargetPath();
    session_.installerKind = InstallerKindOfPath(session_.targetPath);
    OpenInState();
    frontEnd_.SetItemText(Control::Size, FormatSize(sizeLabelBytes));
    frontEnd_.SetItemText(Control::ProductName, session_.productName);
    frontEnd_.SetItemText(Control::Target, session_.targetPath);
    frontEnd_.SetChecked(Control::IdleOnly, session_.idleOnly);
    if (session_.debugTrace)
        task_.SetTrace(true, "");
}

// The stored target, or a new one in the default folder.
void MainDownloadDialog::ChooseTargetPath()
{
    UserSettingsStore settings;
    session_.request.finalPath = settings.GetDir(session_.productKey);
    session_.request.partialPath = settings.GetTmp(session_.productKey);
    session_.status = settings.GetStatus(session_.productKey);
    const std::string& stored = session_.request.finalPath;
    if (!stored.empty() && !EndsWithSeparator(stored)) {
        session_.targetPath = stored;
        session_.targetFolder = FolderPartOf(stored);
        session_.fileName = FileNameOf(stored);
        return;
    }
    session_.fileName = RemoveForbiddenCharacters(ReadProductFileName(session_.productName));
    session_.targetFolder = DefaultDownloadFolder();
    session_.targetPath = session_.targetFolder + kPathSeparator + session_.fileName;
    settings.SetDir(session_.productKey, session_.targetPath);
    settings.Save();
    session_.request.finalPath = session_.targetPath;
}

// New, Restored (an unfinished download with its partial file) or Complete.
// A download whose last byte arrived but whose completion a crash or a kill
// cut short is finished first.
void MainDownloadDialog::OpenInState()
{
    UserSettingsStore settings;
    session_.partialPathInUse = PartialPathFor(session_.request);
    if (session_.status == kStatusInProgress) {
        const FinishResult finished = FinishDownloadedProduct();
        if (finished == FinishResult::Finished) {
            ShowComplete(uint64_t(std::max<int64_t>(0, session_.downloadSize)));
            LockTarget();
            return;
        }
        if (finished == FinishResult::Failed) {
            LockTarget();
            session_.percentDone = 100;
            frontEnd_.SetProgress(100);
            return;
        }
    }
    if (session_.status == kStatusInProgress && FileExists(session_.request.partialPath)) {
        session_.request.resume = 1;
        SetButton(Strings::ResumeButton);
        LockTarget();
        const int stored = std::clamp(std::atoi(settings.GetCompleted(session_.productKey).c_str()), 0, 100);
        const int percent = RestoredPercent(stored);
        session_.percentDone = percent;
        frontEnd_.SetProgress(percent);
        SetStatusText(Strings::ClickResume);
    } else if (session_.status == kStatusComplete && FileExists(session_.request.finalPath)) {
        // A record the completion had no time to remove.
        DeleteFile(ProgressRecordPath(session_.partialPathInUse));
        session_.complete = true;
        SetStatusText(Strings::DownloadComplete);
        SetButton(Strings::InstallButton);
        LockTarget();
        session_.percentDone = 100;
        frontEnd_.SetProgress(100);
    } else {
        session_.request.resume = 0;
        session_.percentDone = 0;
    }
}

// The target of a download under way, or done, is not to be changed.
void MainDownloadDialog::LockTarget()
{
    frontEnd_.SetReadOnly(Control::Target, true);
    frontEnd_.EnableItem(Control::Browse, false);
}

// What the partial file itself says, which a crash may have left ahead of
// the stored percentage; stored when it says nothing.
int MainDownloadDialog::RestoredPercent(int stored) const
{
    TransferInfo info;
    if (!ReadPartialProgress(session_.request.partialPath, info) || info.totalSize == 0 ||
        info.totalSize == kUnknownTotalSize || info.bytesDone > info.totalSize)
        return stored;
    return int(uint64_t{info.bytesDone} * 100 / info.totalSize);
}

// ---------------------------------------------------------------- commands

void MainDownloadDialog::OnCommand(int id)
{
    switch (id) {
    case Control::MainButton:
        OnMainButton();
        break;
    case Control::CancelButton:
        OnCancelButton();
        break;
    case Control::Browse:
        BrowseForTarget(frontEnd_, session_);
        break;
    case Control::IdleOnly:
        OnIdleCheckbox();
        break;
    default:
        break;
    }
}

void MainDownloadDialog::CopyControlsToData()
{
    session_.targetPath = frontEnd_.ItemText(Control::Target);
    session_.idleOnly = frontEnd_.IsChecked(Control::IdleOnly);
}

void MainDownloadDialog::StoreDir()
{
    UserSettingsStore settings;
    settings.SetDir(session_.productKey, session_.targetPath);
    settings.Save();
}

void MainDownloadDialog::SyncTargetFromEdit()
{
    session_.request.finalPath = session_.targetPath;
    session_.targetFolder = FolderPartOf(session_.targetPath);
    StoreDir();
}

void MainDownloadDialog::OnIdleCheckbox()
{
    CopyControlsToData();
    task_.Monitor().SetIdleOnly(session_.idleOnly);
}

void MainDownloadDialog::OnCancelButton()
{
    if (QueryExit(-1))
        frontEnd_.EndDialog(Answer::Cancel);
}

void MainDownloadDialog::OnMainButton()
{
    cancelPressed_ = false;
    abort_.Reset();
    PressMainButton();
    // Cancel pressed while the start talked to the servers: what it started
    // goes on, and Cancel asks as it always does.
    if (cancelPressed_) {
        cancelPressed_ = false;
        OnCancelButton();
    }
}

void MainDownloadDialog::RunKeepingWindowAlive(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        frontEnd_.PostToUi([] {});  // ends the wait's present slice
    });
    while (!done) {
        if (frontEnd_.RunPendingWorkWatchingCancel(kWaitStepMs) && !cancelPressed_) {
            cancelPressed_ = true;
            abort_.Request();
        }
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

void MainDownloadDialog::PressMainButton()
{
    // A failure the worker reported and the window does not show yet: the
    // press was meant for a button that is no longer there (Pause, say).
    if (failurePending_) {
        ShowPendingFailure();
        return;
    }
    // While a transfer runs the target is fixed, and the worker reads it.
    if (!session_.started) {
        CopyControlsToData();
        SyncTargetFromEdit();
    }
    if (completionPending_) {
        const FinishResult finished = FinishDownloadedProduct();
        if (finished == FinishResult::Finished)
            ShowComplete(session_.info.totalSize);
        if (finished != FinishResult::NothingToFinish)
            return;
        // The product went meanwhile: download it again.
        completionPending_ = false;
        session_.request.resume = 0;
        session_.percentDone = 0;
        frontEnd_.SetProgress(0);
    }
    if (!session_.started && !session_.complete) {
        if (!ValidateTarget(frontEnd_, session_) || !CheckDiskSpace())
            return;
        int errorId = 0;
        if (!RequestDownloadLocation(errorId)) {
            if (!cancelPressed_)
                CloseWithError(errorId != 0 ? errorId : ErrorCode::NoLocation);
            return;
        }
    }
    if (session_.complete) {
        frontEnd_.EnableItem(Control::MainButton, false);
        const bool launched =
            LaunchInstaller(frontEnd_, session_.installerKind, session_.targetPath, session_.targetFolder);
        frontEnd_.EnableItem(Control::MainButton, true);
        if (launched) {
            CopyControlsToData();
            frontEnd_.EndDialog(Answer::Ok);
        } else {
            ShowError(ErrorCode::LaunchFailed);
        }
    } else if (session_.started) {
        // The label follows what the task did, not what was asked: a press
        // the task refuses (it is finishing) changes nothing.
        if (session_.paused) {
            if (task_.Resume() == 0) {
                session_.paused = false;
                SetButton(Strings::PauseButton);
            }
        } else if (task_.Pause() == 0) {
            session_.paused = true;
            SetButton(Strings::ResumeButton);
        }
    } else {
        StartTransfer();
    }
}

// Free space for what is still to come; false (after telling the user) when
// there is too little.
bool MainDownloadDialog::CheckDiskSpace()
{
    uint64_t available = 0;
    if (!FreeDiskSpace(session_.targetFolder, available))
        return true;
    const bool resumed = session_.request.resume == 1;
    const double size = double(session_.downloadSize);
    const uint64_t needed = resumed ? uint64_t(int64_t(size - size * (session_.percentDone - 1) * 0.01))
                                    : uint64_t(session_.downloadSize);
    if (available >= needed)
        return true;
    if (!resumed) {
        frontEnd_.MessageBox(Strings::NoRoomForNew, Strings::Attention, Box::Ok);
        return false;
    }
    if (!DiscardDownload(session_.request.partialPath)) {
        frontEnd_.MessageBox(Strings::AlreadyRunning, Strings::Attention, Box::Ok | Box::IconExclamation);
        frontEnd_.EndDialog(Answer::Cancel);
        return false;
    }
    session_.request.resume = 0;
    session_.request.partialPath.clear();
    session_.percentDone = 0;
    SetStatusText("");
    frontEnd_.SetProgress(0);
    frontEnd_.SetReadOnly(Control::Target, false);
    frontEnd_.EnableItem(Control::Browse, true);
    SetButton(Strings::StartButton);
    frontEnd_.MessageBox(Strings::NoRoomForResumed, Strings::Attention, Box::Ok);
    return false;
}

bool MainDownloadDialog::DiscardDownload(const std::string& path)
{
    return haulmark::DiscardPartialFile(path);
}

int MainDownloadDialog::StartTask()
{
    transferEnded_ = false;
    task_.SetKeepProgress(true);
    task_.SetStartAbort(&abort_);
    // Every transfer's end switches the monitor off: a new start (Re-try, a
    // start after a failure) follows the box again.
    task_.Monitor().SetIdleOnly(session_.idleOnly);
    int started = StartResult::QueryFailed;
    RunKeepingWindowAlive([&] { started = task_.Start(session_.request, &session_.info, this, &DownloadCompletion); });
    if (started != StartResult::Ready)
        transferEnded_ = true;
    return started;
}

bool MainDownloadDialog::StartTransfer()
{
    if (session_.request.finalPath != session_.targetPath) {
        session_.request.finalPath = session_.targetPath;
        StoreDir();
    }
    FetchBranding();
    if (cancelPressed_)
        return false;
    int started = StartTask();
    // Called off by Cancel: nothing was started.
    if (started != StartResult::Ready && cancelPressed_)
        return false;
    switch (started) {
    case StartResult::Ready:
        break;
    case StartResult::NotFound:
        CloseWithError(ErrorCode::NotFound);
        return false;
    case StartResult::BadPartialFile:
        ResetForRetry(true);
        return false;
    case StartResult::AccessDenied:
        return RefuseTarget(frontEnd_, Strings::NoPermission, Strings::NoPermissionCaption);
    case StartResult::AlreadyRunning:
        // Nothing of the other window's download is touched, the settings
        // included.
        frontEnd_.MessageBox(Strings::AlreadyRunning, Strings::Attention, Box::Ok | Box::IconExclamation);
        frontEnd_.EndDialog(Answer::Cancel);
        return false;
    case StartResult::QueryFailed:
        if (ShowError(ErrorCode::NoConnection)) {
            started = RunProxyLoop();
            if (started != StartResult::Ready)
                return false;
        }
        break;
    default:
        CloseWithError(ErrorCode::StartFailed);
        return false;
    }
    session_.canResume = !session_.noResume && session_.info.rangeSupport == 1;
    task_.PartialPath(session_.partialPathInUse);
    downloadUrl_ = session_.request.url;
    keptAfterFailure_ = false;
    frontEnd_.SetItemText(Control::Size, FormatSize(session_.info.totalSize));
    session_.clock.Begin(session_.info.bytesDone, int64_t(std::time(nullptr)));
    // The window and the settings show a running download before the worker
    // may act: a small download can complete, and record itself complete,
    // before this thread would otherwise have got there.
    session_.started = true;
    // A crash from here on leaves a download the next run resumes.
    if (session_.canResume) {
        UserSettingsStore settings;
        RecordProgressForNextRun(settings);
        settings.Save();
    }
    // Whatever the line said before (a failure, "Please Wait.") is over now.
    SetStatusText("");
    SetButton(Strings::PauseButton);
    LockTarget();
    if (task_.Go() != 0) {
        CloseWithError(ErrorCode::StartAfterProxyFailed);
        return false;
    }
    return true;
}

// After "no connection" with the proxy box ticked: the proxy dialog until a
// start succeeds. Returns the last start result; on failure the window is
// closed with error 104.
int MainDownloadDialog::RunProxyLoop()
{
    ProxySettingsDlg dialog;
    for (;;) {
        if (dialog.DoModal(frontEnd_) != Answer::Ok) {
            CloseWithError(ErrorCode::StartAfterProxyFailed);
            return -1;
        }
        // The dialog has stored what it shows.
        session_.request.proxy = dialog.Chosen();
        const int started = StartTask();
        if (started == StartResult::Ready || cancelPressed_)
            return started;
        if (started != StartResult::QueryFailed) {
            CloseWithError(ErrorCode::StartAfterProxyFailed);
            return started;
        }
    }
}

// ---------------------------------------------------------------- the download location

bool MainDownloadDialog::RequestDownloadLocation(int& errorId)
{
    UserSettingsStore settings;
    if (session_.workingFolder.empty())
        session_.workingFolder = FolderPartOf(frontEnd_.ItemText(Control::Target));
    SharedSettingsStore shared;
    DownloadUrlTransaction transaction;
    transaction.SetAbort(&abort_);
    const auto execute = [&](std::string& answer) {
        TxnResult result = TxnResult::SendFailed;
        RunKeepingWindowAlive([&] { result = transaction.Execute(answer); });
        return result;
    };

    std::string downloadId, offerId, brandId, host;
    if (!ReadConfigurationValue(IDR_DOWNLOAD_ID, downloadId) || !ReadConfigurationValue(IDR_OFFER_ID, offerId))
        return false;
    if (ReadConfigurationValue(IDR_BRAND_ID, brandId))
        transaction.SetBrandId(brandId);
    transaction.SetVersionAndDownloadId("1.0", downloadId);
    transaction.SetOfferId(offerId);

    ProxySettings proxy = session_.request.proxy;
    settings.LoadProxySettings(proxy);
    session_.request.proxy = proxy;
    transaction.SetProxy(proxy.server, proxy.port, proxy.user, proxy.password);

    ReadConfigurationValue(IDR_HOSTNAME, host);
    if (!host.empty()) {
        shared.SetHost(host);
        transaction.SetServerUrl(host);
    } else {
        shared.ClearHost();
        transaction.UseDefaultServerUrl();
    }
    shared.Save();
    if (session_.debugTrace)
        transaction.SetDebugDump(true, "");

    int foundError = 0;
    std::string answer;
    TxnResult result = execute(answer);
    if (!answer.empty()) {
        StoreReply(answer, foundError);
    } else if (result == TxnResult::SendFailed && !cancelPressed_ && ShowError(ErrorCode::NoConnection)) {
        ProxySettingsDlg dialog;
        do {
            if (dialog.DoModal(frontEnd_) != Answer::Ok)
                break;
            session_.request.proxy = dialog.Chosen();
            if (dialog.useProxy)
                transaction.SetProxy(dialog.host, dialog.port, dialog.user, dialog.password);
            else
                transaction.ClearProxy();
            transaction.SetVersionAndDownloadId("1.0", downloadId);
            transaction.SetOfferId(offerId);
            result = execute(answer);
        } while (result == TxnResult::SendFailed && !cancelPressed_);
        if (!answer.empty())
            StoreReply(answer, foundError);
    }
    if (!session_.request.url.empty())
        return true;
    errorId = foundError;
    return false;
}

void MainDownloadDialog::StoreReply(const std::string& answer, int& errorId)
{
    const DownloadUrlReply reply(answer);
    session_.watermarkUrl = reply.WatermarkUrl();
    session_.bannerUrl = reply.BannerUrl();
    session_.request.url = reply.LocationUrl();
    reply.Error(errorId);
}

// ---------------------------------------------------------------- branding images

namespace {

// Signals the waiting window at every event but progress.
// Signals the waiting window once the transfer has ended (a wait before
// another attempt is no end).
struct ImageTransfer {
    AutoResetEvent ended;
    static void Callback(void* self, TransferEvent event, uint64_t, uint64_t)
    {
        if (event == TransferEvent::Complete || event == TransferEvent::Stopped || event == TransferEvent::Failed ||
            event == TransferEvent::NotFound)
            static_cast<ImageTransfer*>(self)->ended.Set();
    }
};

}  // namespace

bool MainDownloadDialog::FetchImage(TransferTask& task, const std::string& url, const std::string& path)
{
    ImageTransfer transfer;
    DownloadRequest request;
    request.sizeStamp = DownloadRequest::kSizeStamp;
    request.finalPath = path;
    request.url = url;
    request.proxy = session_.request.proxy;
    TransferInfo info;
    task.SetStartAbort(&abort_);
    int started = -1;
    RunKeepingWindowAlive([&] { started = task.Start(request, &info, &transfer, &ImageTransfer::Callback); });
    if (started != 0 || task.Go() != 0)
        return false;
    // The window paints meanwhile; Cancel stops the image's transfer.
    while (!transfer.ended.WaitFor(0)) {
        if (frontEnd_.RunPendingWorkWatchingCancel(kWaitStepMs) && !cancelPressed_) {
            cancelPressed_ = true;
            task.Stop();
        }
    }
    return !cancelPressed_;
}

void MainDownloadDialog::FetchBranding()
{
    if (!session_.sharedSettingsMode || (session_.bannerUrl.empty() && session_.watermarkUrl.empty()))
        return;
    SetStatusText(Strings::PleaseWaitStatus);
    frontEnd_.SetWaitCursor(true);
    SharedSettingsStore shared;
    std::string offerId, offerFolder, bannerName, watermarkName;
    ReadConfigurationValue(IDR_OFFER_ID, offerId);
    // Nothing lands outside the offer's own folder.
    const bool bannerSafe = SafeName(FileNameOf(session_.bannerUrl), bannerName);
    const bool watermarkSafe = SafeName(FileNameOf(session_.watermarkUrl), watermarkName);
    if (SafeName(offerId, offerFolder)) {
        // Every user writes in that folder: an image is downloaded privately
        // and then named there.
        BrandingFolder folder(shared.Folder(), offerFolder);
        TransferTask images;
        images.SetTiming(timing_);
        const auto fetch = [&](const std::string& url, const std::string& name) {
            return folder.Ready() && FetchImage(images, url, folder.DownloadPath(name)) && folder.Publish(name);
        };
        if (bannerSafe && fetch(session_.bannerUrl, bannerName) && !cancelPressed_) {
            shared.SetBanner(offerId, folder.Path() + bannerName);
            if (watermarkSafe && fetch(session_.watermarkUrl, watermarkName)) {
                shared.SetWatermark(offerId, folder.Path() + watermarkName);
                shared.Save();
            }
        }
    }
    frontEnd_.SetWaitCursor(false);
}

// ---------------------------------------------------------------- retry and exit

void MainDownloadDialog::ResetForRetry(bool restart)
{
    std::string failureText, keptPath;
    bool leavesProduct = false;
    if (!restart) {
        std::lock_guard<std::mutex> lock(failureMutex_);
        failureText = failureText_;
        keptPath = keptPartialPath_;
        leavesProduct = failureLeavesProduct_;
    }
    session_.paused = false;
    session_.started = false;
    session_.stopAcknowledged = false;
    session_.complete = false;
    session_.request.url.clear();
    completionPending_ = leavesProduct;
    keptAfterFailure_ = !keptPath.empty();
    if (leavesProduct) {
        session_.percentDone = 100;
        frontEnd_.SetProgress(100);
    } else if (keptAfterFailure_) {
        // Re-try goes on from what was received, which the bar shows.
        session_.request.resume = 1;
        session_.request.partialPath = keptPath;
        session_.partialPathInUse = keptPath;
        frontEnd_.SetProgress(session_.percentDone);
    } else {
        session_.request.resume = 0;
        session_.percentDone = 0;
        frontEnd_.SetProgress(0);
    }
    if (restart) {
        OnMainButton();
    } else {
        SetStatusText(failureText.empty() ? Strings::DownloadFailed : failureText);
        SetButton(Strings::RetryButton);
        // A failure after the last byte arrived left the button disabled.
        frontEnd_.EnableItem(Control::MainButton, true);
    }
    CopyControlsToData();
}

void MainDownloadDialog::ShowPendingFailure()
{
    if (failurePending_.exchange(false))
        ResetForRetry(false);
}

std::string MainDownloadDialog::FailureText(const TransferFailure& failure) const
{
    char text[512];
    switch (failure.fault) {
    case TransferFault::DiskFull:
        return Strings::FailedDiskFull;
    case TransferFault::WriteFailed:
        std::snprintf(text, sizeof text, Strings::FailedWrite, std::strerror(failure.error));
        return text;
    case TransferFault::FileRemoved:
        return Strings::FailedFileRemoved;
    case TransferFault::MoveFailed:
        std::snprintf(text, sizeof text, Strings::FailedMove, std::strerror(failure.error));
        return text;
    case TransferFault::ServerAnswer:
        std::snprintf(text, sizeof text, Strings::FailedServerAnswer, failure.status);
        return text;
    case TransferFault::Unexpected:
        std::snprintf(text, sizeof text, Strings::FailedUnexpected, failure.detail.c_str());
        return text;
    default:
        return Strings::DownloadFailed;
    }
}

std::string MainDownloadDialog::RetryText(const RetryWait& wait) const
{
    char text[160];
    if (wait.fault == TransferFault::ServerAnswer)
        std::snprintf(text, sizeof text, Strings::RetryAfterAnswer, wait.status, wait.seconds);
    else
        std::snprintf(text, sizeof text, Strings::RetryAfterCut, wait.seconds);
    return text;
}

void MainDownloadDialog::WaitWhile(const std::function<bool()>& condition)
{
    while (condition())
        frontEnd_.RunPendingWork(kWaitStepMs);
}

// What the next run needs to resume: it opens Restored.
void MainDownloadDialog::RecordProgressForNextRun(UserSettingsStore& settings)
{
    settings.SetStatus(session_.productKey, kStatusInProgress);
    settings.SetTmp(session_.productKey, session_.partialPathInUse);
    settings.SetDir(session_.productKey, session_.targetPath);
    settings.SetURL(session_.productKey, downloadUrl_);
    settings.SetCompleted(session_.productKey, std::to_string(session_.percentDone.load()));
}

void MainDownloadDialog::ForgetDownload(UserSettingsStore& settings, const std::string& partialPath)
{
    settings.SetDir(session_.productKey, "");
    settings.SetTmp(session_.productKey, "");
    settings.SetStatus(session_.productKey, kStatusNotStarted);
    DiscardDownload(partialPath);
}

bool MainDownloadDialog::QueryExit(int answer)
{
    // A failure that came before the question is shown first.
    ShowPendingFailure();
    const bool running = session_.started && !session_.complete;
    // The transfer holds while the question is open.
    const bool held = running && !session_.paused && task_.Pause() == 0;
    std::string partialPath;
    task_.PartialPath(partialPath);
    // Not running in this run: the partial file of an earlier one, of a
    // failed start, or of a product still to be finished stays the one named.
    if (partialPath.empty() && !session_.started && (session_.request.resume == 1 || completionPending_))
        partialPath = session_.partialPathInUse;

    if (answer == -1) {
        answer = (session_.complete || session_.canResume)
                     ? frontEnd_.MessageBox(Strings::ExitQuestionThreeWay, Strings::ExitCaption,
                                            Box::YesNoCancel | Box::IconQuestion)
                     : frontEnd_.MessageBox(Strings::ExitQuestionTwoWay, Strings::ExitCaption,
                                            Box::YesNo | Box::IconQuestion);
    }
    if (answer != Answer::Yes && answer != Answer::Cancel) {
        if (held)
            task_.Resume();
        return false;
    }

    // Stopping saves the progress; wait for the task's last event, whichever
    // it is (a failure or the end of the download may come first).
    if (session_.started && !session_.complete && (task_.Stop() == 0 || !transferEnded_))
        WaitWhile([this] { return !transferEnded_; });
    ShowPendingFailure();
    // Read only now: a download that ended meanwhile saved the settings too.
    UserSettingsStore settings;
    settings.SetTmp(session_.productKey, partialPath);
    settings.SetDir(session_.productKey, session_.targetPath);
    if (session_.complete) {
        settings.SetStatus(session_.productKey, kStatusComplete);
    } else if (session_.started || keptAfterFailure_) {
        // Stopped, or a failure kept what was received: as a stop would.
        if (session_.canResume)
            RecordProgressForNextRun(settings);
        else
            ForgetDownload(settings, partialPath);
    } else if (!completionPending_) {
        task_.Cancel();
        if (session_.percentDone == 0)
            settings.SetStatus(session_.productKey, kStatusNotStarted);
    }
    if (answer == Answer::Cancel)
        ForgetDownload(settings, partialPath);
    settings.Save();
    return true;
}

// ---------------------------------------------------------------- transfer events

void MainDownloadDialog::OnTransferEvent(TransferEvent event, uint64_t bytesDone, uint64_t totalSize)
{
    // Nothing thrown here reaches the transfer: the window shows it as a
    // failure (a product already there is only finished again).
    try {
        HandleTransferEvent(event, bytesDone, totalSize);
    } catch (const std::exception& error) {
        PostFailure(FailedFinishingText(std::string(error.what()) + "."), event == TransferEvent::Complete);
    } catch (...) {
        PostFailure(FailedFinishingText("an unknown error."), event == TransferEvent::Complete);
    }
    if (event == TransferEvent::Complete || event == TransferEvent::Stopped || event == TransferEvent::Failed ||
        event == TransferEvent::NotFound)
        transferEnded_ = true;
}

void MainDownloadDialog::HandleTransferEvent(TransferEvent event, uint64_t bytesDone, uint64_t totalSize)
{
    if (bytesDone == totalSize)
        frontEnd_.EnableItem(Control::MainButton, false);
    switch (event) {
    case TransferEvent::Progress:
        // After a countdown the line shows the time remaining again at once.
        if (retryShown_.exchange(false))
            progress_.Invalidate();
        progress_.UpdateProgress(frontEnd_, session_, bytesDone, totalSize, int64_t(std::time(nullptr)));
        break;
    case TransferEvent::Retrying:
        session_.clock.restartPending = true;
        retryShown_ = true;
        SetStatusText(RetryText(task_.CurrentRetryWait()));
        break;
    case TransferEvent::Paused:
    case TransferEvent::Stopped:
        // A countdown to another attempt is over.
        if (retryShown_.exchange(false)) {
            SetStatusText("");
            progress_.Invalidate();
        }
        // Where the transfer holds, which progress events, coalesced, may not
        // have shown yet; a stop records it for the next run.
        progress_.UpdateProgress(frontEnd_, session_, bytesDone, totalSize, int64_t(std::time(nullptr)));
        session_.clock.restartPending = true;
        if (event == TransferEvent::Stopped)
            session_.stopAcknowledged = true;
        break;
    case TransferEvent::Complete:
        CompleteDownload(*this, totalSize, task_.Checksum());
        break;
    case TransferEvent::Failed:
    case TransferEvent::NotFound: {
        if (totalSize != 0 && totalSize != kUnknownTotalSize && bytesDone <= totalSize)
            session_.percentDone = int(bytesDone * 100 / totalSize);
        const TransferFailure failure = task_.LastFailure();
        PostFailure(FailureText(failure), false, failure.keptPartialPath);
        break;
    }
    }
}

void MainDownloadDialog::PostFailure(const std::string& text, bool completionPending, const std::string& keptPath)
{
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        failureText_ = text;
        failureLeavesProduct_ = completionPending;
        keptPartialPath_ = keptPath;
    }
    failurePending_ = true;
    frontEnd_.PostToUi([this] { ShowPendingFailure(); });
}

void MainDownloadDialog::ShowComplete(uint64_t totalSize)
{
    SetStatusText(Strings::DownloadComplete);
    SetButton(Strings::InstallButton);
    progress_.UpdateProgress(frontEnd_, session_, totalSize, totalSize, int64_t(std::time(nullptr)));
    // A download that took less than a second has shown no progress yet;
    // a complete one is at 100 whatever the clock says.
    session_.percentDone = 100;
    frontEnd_.SetProgress(100);
    completionPending_ = false;
    // The flags first: a press on the enabled button must find the download
    // complete, and not paused.
    session_.paused = false;
    session_.complete = true;
    frontEnd_.EnableItem(Control::MainButton, true);
}

// A product whose last byte arrived but which was not finished (a kill, or
// a failure while stamping): finishes it without downloading it again.
FinishResult MainDownloadDialog::FinishDownloadedProduct()
{
    std::string why;
    const FinishResult result = FinishInterruptedDownload(*this, why);
    if (result == FinishResult::Failed) {
        completionPending_ = true;
        SetStatusText(std::string(why.empty() ? Strings::DownloadFailed : why));
        SetButton(Strings::RetryButton);
        frontEnd_.EnableItem(Control::MainButton, true);
    }
    return result;
}

}  // namespace haulmark
