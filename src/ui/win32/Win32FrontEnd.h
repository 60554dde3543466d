#pragma once

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "ui/QueuedFrontEnd.h"
#include "ui/win32/Win32Api.h"

namespace haulmark {

namespace win32 {
class PleaseWaitWindow;
class TitleFonts;
}  // namespace win32

// The main window as a Win32 dialog (template 102), driven by the same logic
// as the other front ends. The thread that constructs this object is the UI
// thread; only it touches the windows.
//
// Calls from other threads are queued (QueuedFrontEnd) and the UI thread is
// woken by one private message to a message-only window of its own, made
// before the dialog and kept after it, for a whole burst. Progress is
// coalesced to its latest value and drawn at most once every
// kProgressInterval (a timer draws the last one). Posted tasks run from the
// message loop while the window is open, but not while a question (a message
// box or dialog) waits for its answer: no task re-enters the logic that
// asked. After EndDialog they run only from RunPendingWork. EndDialog ends
// the modal run once no question is nested in it. What the logic throws
// from a handler or a task ends the window, and Run throws it.
//
// The session's end (log-off, shut-down) comes to the main window: at
// WM_QUERYENDSESSION the questions open are closed with the answer that
// leaves things as they are (No where offered, else Cancel), so that the
// logic is back in the window's loop; at WM_ENDSESSION the end is reported
// to TerminationSignals as SIGTERM and the handler runs the posted work until
// the logic has closed the window, at most kSessionEndWait: the system ends
// the process as soon as it returns.
//
// With HAULMARK_UI_TRACE naming a file, every change a person would see is
// appended to it as the terminal front end's line, plus "Shown: main window"
// once the window is first up.
class Win32FrontEnd : public QueuedFrontEnd {
public:
    static constexpr std::chrono::milliseconds kProgressInterval{33};
    // How long RunPendingWork waits at a time before it lets the window paint.
    static constexpr std::chrono::milliseconds kPaintSlice{20};
    // How long the session's end waits at most for the logic to leave.
    static constexpr std::chrono::milliseconds kSessionEndWait{5000};

    explicit Win32FrontEnd(HINSTANCE instance);
    ~Win32FrontEnd() override;
    Win32FrontEnd(const Win32FrontEnd&) = delete;
    Win32FrontEnd& operator=(const Win32FrontEnd&) = delete;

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

    // The main window while it exists, else null (UI thread).
    HWND Window() const { return window_; }

private:
    using Clock = std::chrono::steady_clock;
    class LogicRunning;

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK WakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool OnInitDialog(HWND window);
    void OnShown();
    void OnControl(int id, int notification);
    void OnCommand(int id);
    void OnTargetEdited();
    bool PaintMinimised();
    void EndModalRun() override;
    void LeaveForSessionEnd();
    void OnSessionEndTimer();
    void DismissQuestions();
    void KeepFailure(std::exception_ptr failure);
    HWND Owner() const;
    HWND Item(int id) const { return GetDlgItem(window_, id); }

    // The controls and the trace (UI thread).
    void WriteLine(const std::string& line) override;
    void DrawItem(int id, Change change) override;
    void DrawCaption(const std::string& caption) override;
    void FlushProgress(bool force) override;
    void ShowOpeningProgress() override;
    void WindowClosed() override;
    void DrawEnabled(int id, HWND item, bool enabled);
    void SetControlText(int id, const std::string& text);
    void DrawProgress(int percent);

    // The queue the other threads fill.
    void OnWake();
    void HandleQueued(Tasks tasks);
    // Dispatches the messages waiting for this thread: drawing, timers and
    // posted ones, and with withInput the user's input too.
    void DrawPending(bool withInput);
    // Waits at most timeoutMs for work from the other threads, drawing meanwhile.
    void WaitForWork(unsigned timeoutMs, bool withInput);
    Tasks TasksNow() const;

    HINSTANCE instance_;
    HWND wakeWindow_ = nullptr;  // receives the wake-up and the progress timer
    std::FILE* trace_ = nullptr;

    // UI thread only.
    HWND window_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    std::unique_ptr<win32::TitleFonts> fonts_;
    std::unique_ptr<win32::PleaseWaitWindow> pleaseWait_;
    Clock::time_point progressShownAt_{};
    bool progressTimerSet_ = false;
    DialogHandlers* runDialog_ = nullptr;  // the logic Run opens the window for
    bool waitingForWork_ = false;           // RunPendingWork waits: wake-ups end the wait
    unsigned wakesWhileWaiting_ = 0;
    int logicRunning_ = 0;  // the logic's handlers and posted tasks under way
    // While WM_ENDSESSION waits for the logic to leave.
    bool sessionEnding_ = false;
    bool leaveTasksRunning_ = false;
    Clock::time_point sessionEndDeadline_{};
    bool settingText_ = false;  // our own text change, not the user's edit
    // A control disabled while it had the focus, and where the focus went:
    // it gets the focus back when enabled again, unless the user moved on.
    int focusOwedTo_ = 0;
    HWND focusHandedTo_ = nullptr;
    // While the logic waits for network work: only Cancel is taken, and noted.
    bool watchingCancel_ = false;
    bool cancelPressedWhileWatching_ = false;
    bool waitCursor_ = false;
    std::exception_ptr failure_;  // thrown in a window procedure, for Run to throw
    bool windowUp_ = false;  // on the screen, until Run returns
    bool shownTraced_ = false;
};

}  // namespace haulmark
