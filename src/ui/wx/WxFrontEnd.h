#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <wx/window.h>

#include "app/FrontEnd.h"
#include "ui/ScreenLines.h"
#include "ui/UiQueue.h"

class wxTimer;

namespace haulmark {

class MainWindow;
class PleaseWaitWindow;

// The main window and the dialogs in wxWidgets. wxWidgets must be running
// (see MakeGuiFrontEnd); the thread that constructs this object is the UI
// thread, and only it touches the widgets.
//
// Calls from other threads (those FrontEnd.h allows from any thread) are
// queued and the UI thread is woken with one queued wx event for a whole
// burst; the caller never waits for the UI. Progress is coalesced to its
// latest value and drawn at most once every kProgressInterval. Posted tasks
// run from the event loop while the window is open, but not while a
// question (a message box or dialog) waits for its answer: no task re-enters
// the logic that asked. After EndDialog they run only from RunPendingWork,
// which waits for work in slices of kPaintSlice and lets the window paint in
// between; input waits meanwhile. EndDialog applies what is queued first, and
// ends the modal run only once no question is nested in it.
//
// With HAULMARK_UI_TRACE naming a file, every change a person would see is
// appended to it as the terminal front end's line ("Status: ...",
// "Progress: ...", "Question: ..."), plus "Shown: main window" once the
// window is first up.
class WxFrontEnd : public FrontEnd {
public:
    static constexpr std::chrono::milliseconds kProgressInterval{33};
    // How long RunPendingWork waits at a time before it lets the window paint.
    static constexpr std::chrono::milliseconds kPaintSlice{20};

    // With ownsToolkit the destructor also ends wxWidgets (wxEntryCleanup),
    // after its own windows are gone.
    explicit WxFrontEnd(bool ownsToolkit = false);
    ~WxFrontEnd() override;
    WxFrontEnd(const WxFrontEnd&) = delete;
    WxFrontEnd& operator=(const WxFrontEnd&) = delete;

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

private:
    using Tasks = UiQueue::Tasks;
    using Clock = std::chrono::steady_clock;
    class Question;

    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }
    void OnUi(std::function<void()> change);
    void MakeWindow();
    void EndModalRun();
    wxWindow* DialogParent() const;

    // Control state and the trace (UI thread).
    ScreenItem& At(int id) { return items_[id]; }
    void Refresh(int id);
    void Trace(const std::string& line);
    void TraceChange(const std::string& name, const std::string& value);
    void TraceState();
    void ApplyProgress(int percent);
    void FlushProgress(bool force);
    void OnTargetEdited();
    void OnCommand(int id);

    // The queue the other threads fill.
    void Wake() { queue_.Nudge(); }
    bool HasQueued(Tasks tasks) { return queue_.HasWork(tasks, closed_); }
    void ApplyQueuedChanges();
    void RunTasks(Tasks tasks);
    void HandleQueued(Tasks tasks);
    void DrawPending();
    Tasks TasksNow() const;

    const std::thread::id uiThread_;
    const bool ownsToolkit_;
    std::unique_ptr<wxEvtHandler> events_;  // receives the wake-up events
    std::unique_ptr<wxTimer> progressTimer_;
    std::FILE* trace_ = nullptr;

    // What the other threads hand over; one queued wx event wakes the UI thread.
    UiQueue queue_{[this] { events_->QueueEvent(new wxThreadEvent()); }};

    // UI thread only.
    MainWindow* window_ = nullptr;
    PleaseWaitWindow* pleaseWait_ = nullptr;
    DialogHandlers* dialog_ = nullptr;
    std::map<int, ScreenItem> items_;
    std::string caption_;
    std::map<std::string, std::string> tracedLines_;
    int progress_ = 0;
    int shownProgress_ = 0;
    Clock::time_point progressShownAt_{};
    bool windowShown_ = false;
    bool closed_ = false;
    int result_ = Answer::Cancel;
    int questions_ = 0;  // questions waiting for their answers
    bool waitCursor_ = false;
    bool shownTraced_ = false;
};

}  // namespace haulmark
