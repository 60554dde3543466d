#include "app/MainDownloadDialog.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "app/DownloadCompletion.h"
#include "app/ErrorReporting.h"
#include "app/InstallerLaunch.h"
#include "app/ProxySettingsDlg.h"
#include "app/Strings.h"
#include "app/TargetSelection.h"
#include "config/EmbeddedConfig.h"
#include "config/Folders.h"
#include "config/SharedSettingsStore.h"
#include "config/UserSettingsStore.h"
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

// The 32-bit conversion the size label uses.
uint32_t SizeLabelBytes(const std::string& text)
{
    const int64_t value = ParseDownloadSize(WithoutCommas(text));
    return value < 0 ? 0 : value > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(value);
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
    const uint32_t sizeLabelBytes = SizeLabelBytes(config.downloadSizeText);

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
void MainDownloadDialog::OpenInState()
{
    UserSettingsStore settings;
    if (session_.status == kStatusInProgress && FileExists(session_.request.partialPath)) {
        session_.request.resume = 1;
        SetButton(Strings::ResumeButton);
        frontEnd_.SetReadOnly(Control::Target, true);
        frontEnd_.EnableItem(Control::Browse, false);
        const int percent = std::clamp(std::atoi(settings.GetCompleted(session_.productKey).c_str()), 0, 100);
        session_.percentDone = percent;
        frontEnd_.SetProgress(percent);
        SetStatusText(Strings::ClickResume);
    } else if (session_.status == kStatusComplete && FileExists(session_.request.finalPath)) {
        session_.complete = true;
        SetStatusText(Strings::DownloadComplete);
        SetButton(Strings::InstallButton);
        frontEnd_.SetReadOnly(Control::Target, true);
        frontEnd_.EnableItem(Control::Browse, false);
        session_.percentDone = 100;
        frontEnd_.SetProgress(100);
    } else {
        session_.request.resume = 0;
        session_.percentDone = 0;
    }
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
    CopyControlsToData();
    SyncTargetFromEdit();
    if (!session_.started && !session_.complete) {
        if (!ValidateTarget(frontEnd_, session_) || !CheckDiskSpace())
            return;
        int errorId = 0;
        if (!RequestDownloadLocation(errorId)) {
            CloseWithError(errorId != 0 ? errorId : ErrorCode::NoLocation);
            return;
        }
    }
    if (session_.paused) {
        SetButton(Strings::PauseButton);
        if (task_.Resume() == 0) {
            pauseRequested_ = false;
            session_.paused = false;
        }
    } else if (session_.complete) {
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
        SetButton(Strings::ResumeButton);
        pauseRequested_ = true;
        task_.Pause();
        session_.paused = true;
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
    session_.request.resume = 0;
    DiscardPartialFile(session_.request.partialPath);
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

void MainDownloadDialog::DiscardPartialFile(const std::string& path)
{
    if (!path.empty())
        DeleteFile(path);
}

bool MainDownloadDialog::StartTransfer()
{
    if (session_.request.finalPath != session_.targetPath) {
        session_.request.finalPath = session_.targetPath;
        StoreDir();
    }
    FetchBranding();
    int started = task_.Start(session_.request, &session_.info, this, &DownloadCompletion);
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
    frontEnd_.SetItemText(Control::Size, FormatSize(session_.info.totalSize));
    session_.clock.bytesAtTransferStart = session_.info.bytesDone;
    session_.clock.transferStartTime = int64_t(std::time(nullptr));
    if (task_.Go() != 0) {
        CloseWithError(ErrorCode::StartAfterProxyFailed);
        return false;
    }
    session_.started = true;
    // Whatever the line said before (a failure, "Please Wait.") is over now.
    SetStatusText("");
    SetButton(Strings::PauseButton);
    frontEnd_.SetReadOnly(Control::Target, true);
    frontEnd_.EnableItem(Control::Browse, false);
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
        const int started = task_.Start(session_.request, &session_.info, this, &DownloadCompletion);
        if (started == StartResult::Ready)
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
    TxnResult result = transaction.Execute(answer);
    if (!answer.empty()) {
        StoreReply(answer, foundError);
    } else if (result == TxnResult::SendFailed && ShowError(ErrorCode::NoConnection)) {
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
            result = transaction.Execute(answer);
        } while (result == TxnResult::SendFailed);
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
struct ImageTransfer {
    AutoResetEvent ended;
    static void Callback(void* self, TransferEvent event, uint32_t, uint32_t)
    {
        if (event != TransferEvent::Progress)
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
    if (task.Start(request, &info, &transfer, &ImageTransfer::Callback) != 0 || task.Go() != 0)
        return false;
    transfer.ended.Wait();
    return true;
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
        const std::string folder = shared.Folder() + "/Resource/" + offerFolder + "/";
        const std::string bannerPath = folder + bannerName;
        const std::string watermarkPath = folder + watermarkName;
        CreateFolderPath(folder);
        TransferTask images;
        images.SetTiming(timing_);
        if (bannerSafe && FetchImage(images, session_.bannerUrl, bannerPath)) {
            shared.SetBanner(offerId, bannerPath);
            if (watermarkSafe && FetchImage(images, session_.watermarkUrl, watermarkPath)) {
                shared.SetWatermark(offerId, watermarkPath);
                shared.Save();
            }
        }
    }
    frontEnd_.SetWaitCursor(false);
}

// ---------------------------------------------------------------- retry and exit

void MainDownloadDialog::ResetForRetry(bool restart)
{
    session_.paused = false;
    session_.started = false;
    session_.stopAcknowledged = false;
    session_.complete = false;
    pauseRequested_ = false;
    session_.request.resume = 0;
    session_.request.url.clear();
    session_.percentDone = 0;
    frontEnd_.SetProgress(0);
    if (restart) {
        OnMainButton();
    } else {
        SetStatusText(Strings::DownloadFailed);
        SetButton(Strings::RetryButton);
        // A failure after the last byte arrived left the button disabled.
        frontEnd_.EnableItem(Control::MainButton, true);
    }
    CopyControlsToData();
}

void MainDownloadDialog::WaitWhile(const std::function<bool()>& condition)
{
    while (condition())
        frontEnd_.RunPendingWork(kWaitStepMs);
}

bool MainDownloadDialog::QueryExit(int answer)
{
    UserSettingsStore settings;
    const bool wasPaused = session_.paused;
    if (session_.started && !session_.paused) {
        pauseRequested_ = true;
        task_.Pause();
    }
    std::string partialPath;
    task_.PartialPath(partialPath);
    // Not started in this run: the partial file of an earlier one stays the
    // one to resume from.
    if (partialPath.empty() && !session_.started && session_.request.resume == 1)
        partialPath = session_.request.partialPath;
    settings.SetTmp(session_.productKey, partialPath);
    settings.SetDir(session_.productKey, session_.targetPath);

    if (answer == -1) {
        answer = (session_.complete || session_.canResume)
                     ? frontEnd_.MessageBox(Strings::ExitQuestionThreeWay, Strings::ExitCaption,
                                            Box::YesNoCancel | Box::IconQuestion)
                     : frontEnd_.MessageBox(Strings::ExitQuestionTwoWay, Strings::ExitCaption,
                                            Box::YesNo | Box::IconQuestion);
    }
    if (answer != Answer::Yes && answer != Answer::Cancel) {
        if (session_.started && !wasPaused && task_.Resume() == 0) {
            pauseRequested_ = false;
            session_.paused = false;
        }
        return false;
    }

    WaitWhile([this] { return session_.started && !session_.paused && !session_.complete; });
    if (session_.started && !session_.complete) {
        task_.Stop();
        WaitWhile([this] { return !session_.stopAcknowledged && !session_.complete; });
        if (session_.complete) {
            settings.SetStatus(session_.productKey, kStatusComplete);
        } else if (session_.canResume) {
            settings.SetStatus(session_.productKey, kStatusInProgress);
            settings.SetURL(session_.productKey, session_.request.url);
            settings.SetCompleted(session_.productKey, std::to_string(session_.percentDone.load()));
        } else {
            settings.SetDir(session_.productKey, "");
            settings.SetTmp(session_.productKey, "");
            settings.SetStatus(session_.productKey, kStatusNotStarted);
            DiscardPartialFile(partialPath);
        }
    } else if (session_.complete) {
        settings.SetStatus(session_.productKey, kStatusComplete);
    } else {
        task_.Cancel();
        if (session_.percentDone == 0)
            settings.SetStatus(session_.productKey, kStatusNotStarted);
    }
    if (answer == Answer::Cancel) {
        settings.SetDir(session_.productKey, "");
        settings.SetTmp(session_.productKey, "");
        settings.SetStatus(session_.productKey, kStatusNotStarted);
        DiscardPartialFile(partialPath);
    }
    settings.Save();
    return true;
}

// ---------------------------------------------------------------- transfer events

void MainDownloadDialog::OnTransferEvent(TransferEvent event, uint32_t bytesDone, uint32_t totalSize)
{
    if (bytesDone == totalSize)
        frontEnd_.EnableItem(Control::MainButton, false);
    switch (event) {
    case TransferEvent::Progress:
        progress_.UpdateProgress(frontEnd_, session_, bytesDone, totalSize, int64_t(std::time(nullptr)));
        break;
    case TransferEvent::Paused:
        if (pauseRequested_)
            session_.paused = true;
        break;
    case TransferEvent::Stopped:
        session_.stopAcknowledged = true;
        break;
    case TransferEvent::Complete:
        CompleteDownload(*this, totalSize);
        break;
    case TransferEvent::Failed:
    case TransferEvent::NotFound:
        PostFailure();
        break;
    }
}

void MainDownloadDialog::PostFailure()
{
    frontEnd_.PostToUi([this] { ResetForRetry(false); });
}

void MainDownloadDialog::ShowComplete(uint32_t totalSize)
{
    SetStatusText(Strings::DownloadComplete);
    SetButton(Strings::InstallButton);
    progress_.UpdateProgress(frontEnd_, session_, totalSize, totalSize, int64_t(std::time(nullptr)));
    // A download that took less than a second has shown no progress yet;
    // a complete one is at 100 whatever the clock says.
    session_.percentDone = 100;
    frontEnd_.SetProgress(100);
    // The flag first: a press on the enabled button must find the download complete.
    session_.complete = true;
    frontEnd_.EnableItem(Control::MainButton, true);
}

}  // namespace haulmark
