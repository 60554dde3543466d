#pragma once

#include <string>

#include "app/DownloadApp.h"
#include "app/DownloadSession.h"
#include "app/FrontEnd.h"
#include "app/ProgressDisplay.h"
#include "download/TransferTask.h"

namespace haulmark {

// The program's one window: which product is downloaded, its size, the
// target path, progress, a status line and the state button (Start, Pause,
// Resume, Install, Re-try), with Cancel to leave.
class MainDownloadDialog : public DialogHandlers {
public:
    MainDownloadDialog(FrontEnd& frontEnd, const CommandLineSwitches& switches);
    ~MainDownloadDialog() override;

    void OnInitDialog() override;
    void OnCommand(int id) override;

    // Leaving: answer -1 asks the user; Answer::Yes, No or Cancel is taken as
    // given. True when the window may close.
    bool QueryExit(int answer);

    // Called by the transfer's worker thread through DownloadCompletion.
    void OnTransferEvent(TransferEvent event, uint32_t bytesDone, uint32_t totalSize);

    // The last completion step: Install is offered (worker thread).
    void ShowComplete(uint32_t totalSize);
    // Tells the window that the download failed (any thread).
    void PostFailure();

    DownloadSession& Session() { return session_; }
    TransferTask& Task() { return task_; }
    FrontEnd& Front() { return frontEnd_; }
    // Lets tests shorten the transfer's waits.
    void SetTransferTiming(const TransferTiming& timing);

private:
    void OnMainButton();
    void OnCancelButton();
    void OnIdleCheckbox();

    bool CheckDiskSpace();
    bool StartTransfer();
    int RunProxyLoop();
    bool RequestDownloadLocation(int& errorId);
    void StoreReply(const std::string& answer, int& errorId);
    void FetchBranding();
    bool FetchImage(TransferTask& task, const std::string& url, const std::string& path);
    void ResetForRetry(bool restart);
    void CloseWithError(int code);
    bool ShowError(int code);

    void CopyControlsToData();
    void SyncTargetFromEdit();
    void StoreDir();
    void SetStatusText(const std::string& text);
    void SetButton(const char* label);
    void WaitWhile(const std::function<bool()>& condition);
    void DiscardPartialFile(const std::string& path);

    void OpenInState();
    void ChooseTargetPath();

    FrontEnd& frontEnd_;
    DownloadSession session_;
    TransferTask task_;
    ProgressDisplay progress_;
    TransferTiming timing_;
    // Set while a pause asked for by this window is pending, so that a
    // Paused event that arrives after a quick Resume is not taken for news.
    std::atomic<bool> pauseRequested_{false};
};

}  // namespace haulmark
