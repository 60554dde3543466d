#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/FrontEnd.h"
#include "ui/ScreenLines.h"

namespace haulmark::test {

// A front end for tests of the dialogs' logic: it keeps the controls' state,
// writes every change a person would see into a transcript (the lines of
// the terminal front end), answers questions from queues the test fills,
// and runs posted work when the test pumps it. Thread-safe: the transfer's
// worker thread calls it too.
class ScriptedFrontEnd : public FrontEnd {
public:
    // Answers, used in order. A question without a queued answer fails the
    // test and is answered Cancel (or Escape).
    void QueueAnswer(int answer);
    void QueueErrorAnswer(bool proxyTicked);
    void QueueProxyAnswer(std::optional<ProxyDialogData> confirmed);  // nullopt: Cancel
    void QueueSaveAs(std::optional<std::string> path);                // nullopt: Cancel

    // The user types into the target box or ticks the checkbox.
    void Type(int id, const std::string& text);
    void Tick(int id, bool checked);

    // Cancel is pressed in the afterSlices-th slice of the next wait for
    // network work; how many such slices the window has run so far.
    void PressCancelWhileWaiting(int afterSlices);
    int WaitingSlices();
    // Runs posted work until none is left.
    void Pump();
    // Pumps until condition holds; false after timeoutMs (a guard, not a speed check).
    bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

    // What is on the screen.
    std::string Text(int id);
    bool Enabled(int id);
    bool Shown(int id);
    bool ReadOnly(int id);
    int ProgressPosition();
    std::string Caption();
    std::string FittedTitle();
    int EndResult();  // -1 while the dialog is open
    bool WaitCursor();
    bool PleaseWaitShown();
    int PleaseWaitShownCount();
    std::vector<std::string> Transcript();
    std::vector<ErrorReport> Errors();
    std::vector<ProxyDialogData> ProxyDialogsShown();
    std::vector<SaveAsOptions> SaveAsShown();
    // "CAPTION: TEXT" of every message box, with its type.
    std::vector<std::pair<std::string, unsigned>> Boxes();
    int FocusedItem();

    // FrontEnd
    int Run(DialogHandlers& dialog) override;
    void EndDialog(int result) override;
    void SetCaption(const std::string& caption) override;
    void SetItemText(int id, const std::string& text) override;
    void EnableItem(int id, bool enabled) override;
    void ShowItem(int id, bool shown) override;
    void SetReadOnly(int id, bool readOnly) override;
    void SetChecked(int id, bool checked) override;
    void SetProgress(int percent) override;
    void SetWaitCursor(bool waiting) override;
    std::string ItemText(int id) override;
    bool IsChecked(int id) override;
    void FocusAndSelectAll(int id) override;
    void FitTitle(const std::string& productName) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    bool ShowErrorDialog(const ErrorReport& report) override;
    bool ShowProxyDialog(ProxyDialogData& data) override;
    bool ChooseSaveAs(const SaveAsOptions& options, std::string& path) override;
    void ShowPleaseWait(bool shown) override;
    void PostToUi(std::function<void()> task) override;
    void RunPendingWork(unsigned timeoutMs) override;
    bool RunPendingWorkWatchingCancel(unsigned timeoutMs) override;

private:
    using Item = ScreenItem;
    Item& At(int id);  // with mutex_ held
    void Log(const std::string& line);  // with mutex_ held
    void LogItem(int id);               // with mutex_ held
    bool TakePosted(std::function<void()>& task, unsigned timeoutMs);

    std::mutex mutex_;
    std::condition_variable posted_;
    std::map<int, Item> items_;
    std::deque<std::function<void()>> work_;
    std::deque<int> answers_;
    std::deque<bool> errorAnswers_;
    std::deque<std::optional<ProxyDialogData>> proxyAnswers_;
    std::deque<std::optional<std::string>> saveAsAnswers_;
    std::vector<std::string> transcript_;
    std::vector<ErrorReport> errors_;
    std::vector<ProxyDialogData> proxyShown_;
    std::vector<SaveAsOptions> saveAsShown_;
    std::vector<std::pair<std::string, unsigned>> boxes_;
    std::string caption_;
    std::string fittedTitle_;
    int progress_ = 0;
    int endResult_ = -1;
    int focused_ = 0;
    int waitingSlices_ = 0;
    int cancelAtSlice_ = -1;
    bool waitCursor_ = false;
    bool pleaseWait_ = false;
    int pleaseWaitCount_ = 0;
};

}  // namespace haulmark::test
