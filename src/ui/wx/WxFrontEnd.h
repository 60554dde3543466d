#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <wx/window.h>

#include "ui/QueuedFrontEnd.h"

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
class WxFrontEnd : public QueuedFrontEnd {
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

    void RunPendingWork(unsigned timeoutMs) override;
    bool RunPendingWorkWatchingCancel(unsigned timeoutMs) override;

private:
    using Clock = std::chrono::steady_clock;

    void MakeWindow();
    void EndModalRun() override;
    wxWindow* DialogParent() const;

    // The widgets and the trace (UI thread).
    void WriteLine(const std::string& line) override;  // to the trace
    void DrawItem(int id, Change change) override;
    void DrawCaption(const std::string& caption) override;
    void FlushProgress(bool force) override;
    void ShowOpeningProgress() override;
    void WindowClosed() override;
    void OnTargetEdited();
    void OnCommand(int id);

    // The queue the other threads fill.
    void HandleQueued(Tasks tasks);
    void DrawPending(bool withInput = false);
    Tasks TasksNow() const;

    const bool ownsToolkit_;
    std::unique_ptr<wxEvtHandler> events_;  // receives the wake-up events
    std::unique_ptr<wxTimer> progressTimer_;
    std::FILE* trace_ = nullptr;

    // UI thread only.
    MainWindow* window_ = nullptr;
    PleaseWaitWindow* pleaseWait_ = nullptr;
    Clock::time_point progressShownAt_{};
    // While the logic waits for network work: only Cancel is taken, and noted.
    bool watchingCancel_ = false;
    bool cancelPressedWhileWatching_ = false;
    bool waitCursor_ = false;
    bool shownTraced_ = false;
};

}  // namespace haulmark
