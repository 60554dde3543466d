#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/QueuedFrontEnd.h"
#include "ui/console/TerminalScreen.h"

namespace haulmark {

// The main window as lines on a terminal. Every change a person would see is
// printed as one "Name: value" line; commands and answers are read as lines.
//
// Commands while the window waits: "1", "start", the button's label or an
// empty line press the main button; "2" or "cancel" press Cancel; "path P"
// types P into the target box; "browse P" presses Browse and answers its
// Save-As with P; "idle on" / "idle off" tick the checkbox; anything else
// prints the "Commands:" line. Disabled or hidden controls ignore them. At the end of the
// input Cancel is pressed, and every later question takes "yes" where offered,
// else "ok"; the proxy dialog and Save-As take "cancel".
//
// Threads: the thread that calls Run (until then, the constructing one) is the
// UI thread; it alone prints. The calls FrontEnd.h allows from any thread are
// queued when they come from another one and applied by the UI thread, which
// waits on the input and on that queue at once. Progress is coalesced to the
// latest value and printed at most once every kProgressInterval. Posted tasks
// do not run while a question waits for its answer (control changes do), so
// that no task re-enters the logic that asked.
//
// When the output is a terminal, the same lines scroll up above one progress
// line at the bottom, redrawn in place at most once every kRedrawInterval:
// the bar, the percent, the size and the status text (see ProgressLine.h),
// fitted to the terminal's width. Status texts that only update it (the time
// remaining, a countdown) are not printed as lines, nor are Progress lines;
// everything printed is made safe for the terminal. While a question waits
// for its answer the progress line is away, so that the answer is typed on a
// line of its own; a command typed on the same terminal is echoed after the
// progress line, whose row is then taken back. When the window closes its
// last progress line stays.
class ConsoleFrontEnd : public QueuedFrontEnd {
public:
    // The least time between two printed Progress lines.
    static constexpr std::chrono::milliseconds kProgressInterval{50};
    // The least time between two draws of the progress line on a terminal.
    static constexpr std::chrono::milliseconds kRedrawInterval{100};

    // Reads lines from input and prints to output; owns neither. When output
    // is a terminal (TerminalScreen::Drawable) the progress line is redrawn
    // in place.
    ConsoleFrontEnd(int input, std::FILE* output);
    ~ConsoleFrontEnd() override;
    ConsoleFrontEnd(const ConsoleFrontEnd&) = delete;
    ConsoleFrontEnd& operator=(const ConsoleFrontEnd&) = delete;

    int Run(DialogHandlers& dialog) override;
    void EndDialog(int result) override;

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

    bool Usable(int id);

    // Output.
    void WriteLine(const std::string& line) override;
    void PrintProgress();
    void FlushProgress(bool force) override;
    void ShowOpeningProgress() override;
    std::optional<Clock::time_point> ProgressDue();

    // The terminal's progress line.
    void WriteOnTerminal(const std::string& line);
    std::string ProgressLineNow();
    std::optional<Clock::time_point> ProgressLineDue();
    void DrawProgressLine(bool force);

    // The queue the other threads fill.
    void Wake();
    void ClearWake();
    void WaitAndHandle(int timeoutMs, bool readInput, Tasks tasks);

    // Input.
    void ReadInput();
    void TakeBackEcho(const std::string& typed);
    bool InputEchoesOnOutput() const;
    void ReadEchoedInput();
    bool TakeCancelCommand();
    bool TakeLine(std::string& line);
    bool AskLine(std::string& line);
    size_t Choose(const std::vector<std::string>& answers, size_t atEnd, std::string* arguments = nullptr);
    void HandleCommand(const std::string& line);
    void Press(int id);
    void PressCancelAtEnd();
    std::string CheckProxyAnswer(const std::string& arguments, ProxyDialogData& entered);
    std::string SaveAsPath(const std::string& answer, const SaveAsOptions& options);

    const int input_;
    std::FILE* const output_;
    const std::unique_ptr<TerminalScreen> terminal_;  // null when output is no terminal
    int wakeFd_ = -1;  // the queue wakes the UI thread through it

    // UI thread only.
    Clock::time_point progressPrintedAt_{};
    bool asking_ = false;   // a question waits for its answer
    bool closing_ = false;  // EndDialog runs
    std::string statusBefore_;  // the status line's previous text
    bool progressLineStarted_ = false;  // there was progress or a status to show
    std::string inputBuffer_;
    bool endOfInput_ = false;
    bool cancelPressedAtEnd_ = false;
    std::optional<std::string> browseAnswer_;
};

}  // namespace haulmark
