#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "app/DownloadApp.h"
#include "app/DownloadCompletion.h"
#include "app/DownloadSession.h"
#include "app/FrontEnd.h"
#include "app/ProgressDisplay.h"
#include "config/UserSettingsStore.h"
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
    void OnTransferEvent(TransferEvent event, uint64_t bytesDone, uint64_t totalSize);

    // The last completion step: Install is offered (any thread).
    void ShowComplete(uint64_t totalSize);
    // Tells the window that the download failed, with text for its status
    // line (empty: the usual one) (any thread). With completionPending the
    // product is all there and Re-try only finishes it; keptPath names a
    // partial file that Re-try resumes.
    void PostFailure(const std::string& text = "", bool completionPending = false,
                     const std::string& keptPath = "");

    DownloadSession& Session() { return session_; }
    TransferTask& Task() { return task_; }
    FrontEnd& Front() { return frontEnd_; }
    // Lets tests shorten the transfer's waits.
    void SetTransferTiming(const TransferTiming& timing);

private:
    void HandleTransferEvent(TransferEvent event, uint64_t bytesDone, uint64_t totalSize);
    void OnMainButton();
    void PressMainButton();
    // Runs work on a thread of its own while the window keeps painting; a
    // press on Cancel meanwhile calls the work off where it can be, and is
    // acted on once the press of the state button is over.
    void RunKeepingWindowAlive(const std::function<void()>& work);
    void OnCancelButton();
    void OnIdleCheckbox();

    bool CheckDiskSpace();
    int StartTask();
    bool StartTransfer();
    int RunProxyLoop();
    bool RequestDownloadLocation(int& errorId);
    void StoreReply(const std::string& answer, int& errorId);
    void FetchBranding();
    bool FetchImage(TransferTask& task, const std::string& url, const std::string& path);
    void ResetForRetry(bool restart);
    // Brings the window up to a failure the worker reported and it has not
    // shown yet; a no-op otherwise (UI thread).
    void ShowPendingFailure();
    std::string FailureText(const TransferFailure& failure) const;
    std::string RetryText(const RetryWait& wait) const;
    void RecordProgressForNextRun(UserSettingsStore& settings);
    void ForgetDownload(UserSettingsStore& settings, const std::string& partialPath);
    FinishResult FinishDownloadedProduct();
    void CloseWithError(int code);
    bool ShowError(int code);

    void CopyControlsToData();
    void SyncTargetFromEdit();
    void StoreDir();
    void SetStatusText(const std::string& text);
    void SetButton(const char* label);
    void WaitWhile(const std::function<bool()>& condition);
    // Removes a partial file and its record; false when another transfer holds it.
    bool DiscardDownload(const std::string& path);
    int RestoredPercent(int stored) const;

    void OpenInState();
    void LockTarget();
    void ChooseTargetPath();

    FrontEnd& frontEnd_;
    DownloadSession session_;
    TransferTask task_;
    ProgressDisplay progress_;
    TransferTiming timing_;

    // Set by the worker, read by the UI thread.
    std::atomic<bool> transferEnded_{true};    // the task sent its last event of this start
    std::atomic<bool> failurePending_{false};  // a failure not yet shown
    std::atomic<bool> retryShown_{false};      // the status line counts down to a retry
    std::mutex failureMutex_;
    std::string failureText_;                  // with failureMutex_
    bool failureLeavesProduct_ = false;        // with failureMutex_: the product is there, unfinished
    std::string keptPartialPath_;              // with failureMutex_
    std::atomic<bool> completionPending_{false};  // the product is downloaded; Re-try finishes it

    // UI thread.
    bool keptAfterFailure_ = false;   // a failed download kept its partial file for Re-try
    bool cancelPressed_ = false;      // during the network work of a press on the state button
    AbortSignal abort_;               // calls that work off
    std::string downloadUrl_;         // of the running or kept download
};

}  // namespace haulmark
