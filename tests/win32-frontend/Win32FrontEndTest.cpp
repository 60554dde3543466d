// The Win32 front end in-process under Wine: the main window from its
// template, its threading (calls from a worker, coalesced progress, posted
// tasks held while a question waits, RunPendingWork), its keyboard, the
// session's end, its title fitting and texts beyond ASCII. Wine needs an X display for windows: without DISPLAY every
// case is skipped.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/Strings.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "platform/TerminationSignals.h"
#include "ui/win32/MainWindowClass.h"
#include "ui/win32/Win32FrontEnd.h"

namespace haulmark::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Hands the front end its dialog callbacks from std::function members, so each test scripts the
// logic's opening and its commands as lambdas; an empty member makes that callback do nothing.
class ScriptedDialog : public DialogHandlers {
public:
    std::function<void()> onInit;
    std::function<void(int)> onCommand;
    void OnInitDialog() override
    {
        if (onInit)
            onInit();
    }
    void OnCommand(int id) override
    {
        if (onCommand)
            onCommand(id);
    }
};

// Sets the texts a real opening sets; the first test expects their trace lines in this order:
// caption, the fitted title as "Download:", then the size.
void SetUsualTexts(FrontEnd& fe, const std::string& productName = "Setup Tool.exe")
{
    fe.SetCaption(Strings::Caption);
    fe.FitTitle(productName);
    fe.SetItemText(Control::ProductName, productName);
    fe.SetItemText(Control::Size, "1.1 MB");
}

// Splits at each newline; text after the last newline is not returned, so a trace line counts only
// once its newline is written: "a\nb" gives just {"a"}.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The main window once it is visible, for a worker thread.
HWND WaitForVisible(const char* className, const char* title, std::chrono::milliseconds limit = 20s)
{
    // Polls every 10 ms; a null title matches any title of the class. Returns nullptr once the
    // limit passes without a visible match, so callers must check.
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms))
        if (HWND window = FindWindowA(className, title); window && IsWindowVisible(window))
            return window;
    return nullptr;
}

// Found by its registered class alone, whatever its title.
HWND WaitForMainWindow() { return WaitForVisible(win32::kMainWindowClass, nullptr); }

// Each test builds its own front end; the fixture owns the trace file the front end writes while
// it runs and the tests read back.
class Win32FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty DISPLAY counts as unset; the test is skipped before any window call.
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "No X display (DISPLAY is unset): Wine cannot open windows. "
                            "Run under Xvfb, e.g. Xvfb :78 & DISPLAY=:78 ctest ...";
        // Common controls are initialised before the class is registered, since the window holds a
        // progress bar; both run once per test.
        InitCommonControls();
        win32::RegisterMainWindowClass(GetModuleHandleA(nullptr));
    }

    // Built on the running executable's module, the same handle the class is registered with.
    std::unique_ptr<Win32FrontEnd> MakeFrontEnd() { return std::make_unique<Win32FrontEnd>(GetModuleHandleA(nullptr)); }

    std::vector<std::string> Lines() const
    {
        // An absent trace file gives no lines rather than an error, as before anything has been
        // traced.
        return PathExists(dir_.File("trace.txt")) ? SplitLines(ReadFileBytes(dir_.File("trace.txt")))
                                                  : std::vector<std::string>{};
    }

    // Rereads the whole trace every 10 ms until the line appears; false means the limit passed
    // first.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit = 20s) const
    {
        for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms))
            if (Contains(Lines(), line))
                return true;
        return false;
    }

    // Opens the window with the usual texts; once it is up, outside runs on
    // a thread of its own, as a person at the screen acts, and the window
    // closes with OK after it unless its logic closed it already.
    int RunWithWindowUp(FrontEnd& fe, ScriptedDialog& dialog, const std::function<void(HWND)>& outside)
    {
        // Joined after Run returns, not earlier, because this worker is what ends the dialog; it
        // is started only from within the opening.
        std::thread worker;
        // The test's own opening is kept and run after the usual texts, so a test can overwrite
        // them, as the UTF-8 test does with the caption and the title.
        auto init = dialog.onInit;
        dialog.onInit = [&] {
            SetUsualTexts(fe);
            if (init)
                init();
            // Started during the opening; outside runs only once the window is both visible and
            // traced as shown, and a timeout is a test failure rather than a hang.
            worker = std::thread([&] {
                HWND window = WaitForMainWindow();
                if (WaitForLine("Shown: main window") && window)
                    outside(window);
                else
                    ADD_FAILURE() << "the main window did not come up";
                // Posted whatever outside did, so Run returns even after a failure.
                fe.PostToUi([&] { fe.EndDialog(Answer::Ok); });
            });
        };
        // Run makes this thread the UI thread until the dialog ends, then returns the dialog's
        // answer.
        const int result = fe.Run(dialog);
        worker.join();
        return result;
    }

    // Declared before trace_, so the directory exists when trace_ is built from its path: members
    // are built in declaration order.
    TempDir dir_;
    // Points the front end's trace at a file in this test's own directory for the fixture's
    // lifetime.
    ScopedEnv trace_{"HAULMARK_UI_TRACE", dir_.File("trace.txt")};
};

TEST_F(Win32FrontEndTest, OpensWithTheStateLinesThenShownAndTheFocusOnTheStateButton)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::string title, caption;
    HWND focus = nullptr;
    bool visible = false;
    RunWithWindowUp(*fe, dialog, [&](HWND window) {
        // GetGUIThreadInfo reads the focus of the window's own thread; GetFocus on this worker
        // would only see the worker's own focus.
        GUITHREADINFO thread{};
        thread.cbSize = sizeof thread;
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
        focus = thread.hwndFocus;
        visible = IsWindowVisible(window);
        char text[256] = {};
        GetDlgItemTextA(window, Control::ProductName, text, sizeof text);
        title = text;
        GetWindowTextA(window, text, sizeof text);
        caption = text;
        EXPECT_EQ(focus, GetDlgItem(window, Control::MainButton));
        // The program's icon group, big and small, and for dragging the minimised window.
        EXPECT_NE(SendMessageA(window, WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(SendMessageA(window, WM_GETICON, ICON_SMALL, 0), 0);
        // Dragging a minimised window asks WM_QUERYDRAGICON, which must answer with the big icon's
        // handle.
        EXPECT_EQ(SendMessageA(window, WM_QUERYDRAGICON, 0, 0), SendMessageA(window, WM_GETICON, ICON_BIG, 0));
    });
    EXPECT_TRUE(visible);
    EXPECT_EQ(title, "Setup Tool.exe");
    EXPECT_EQ(caption, "Haul Mark");
    // The whole trace, in order: the texts set, lines for controls the test never touched, then
    // Shown, and Closed from RunWithWindowUp's OK.
    const std::vector<std::string> expected = {
        "Caption: Haul Mark", "Download: Setup Tool.exe", "Size: 1.1 MB", "Status: Time remaining:",
        "Button: Start",      "Idle: off",                "Shown: main window", "Closed: OK"};
    EXPECT_EQ(Lines(), expected);
}

// The logic's texts are UTF-8 (a purchase's product name); the program's
// manifest makes UTF-8 the ANSI code page, so the "A" calls pass them on
// unchanged and the window holds the same letters in UTF-16.
TEST_F(Win32FrontEndTest, TextsBeyondAsciiReachTheWindowUnchanged)
{
    ASSERT_EQ(GetACP(), 65001u) << "the program's manifest does not make UTF-8 the ANSI code page";
    const std::string product = "Caf\xC3\xA9 \xCE\xA9mega Setup";  // letters of no single legacy code page
    // The same text as product, in UTF-16, to compare with what the window holds.
    const std::wstring expected = L"Caf\u00E9 \u03A9mega Setup";
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    dialog.onInit = [&] {
        fe->SetCaption(product);
        fe->FitTitle(product);
        fe->SetItemText(Control::ProductName, product);
    };
    std::wstring title, caption;
    // Read back with the W calls, so the comparison is of UTF-16 text whatever the ANSI code page.
    RunWithWindowUp(*fe, dialog, [&](HWND window) {
        wchar_t text[256] = {};
        GetDlgItemTextW(window, Control::ProductName, text, 256);
        title = text;
        GetWindowTextW(window, text, 256);
        caption = text;
    });
    EXPECT_TRUE(title == expected) << "the product name shows garbled";
    EXPECT_TRUE(caption == expected) << "the caption shows garbled";
    // The trace holds the UTF-8 bytes exactly as they were passed.
    EXPECT_TRUE(Contains(Lines(), "Download: " + product));
}

TEST_F(Win32FrontEndTest, EndDialogWhileOpeningNeverShowsTheWindow)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    // watching is cleared only after Run returns; everVisible records whether any visible window
    // of the class was seen meanwhile.
    std::atomic<bool> everVisible{false}, watching{true};
    // Polls without sleeping, to catch even a brief showing.
    std::thread watcher([&] {
        while (watching)
            if (HWND window = FindWindowA(win32::kMainWindowClass, nullptr); window && IsWindowVisible(window))
                everVisible = true;
    });
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        fe->EndDialog(Answer::Cancel);
    };
    EXPECT_EQ(fe->Run(dialog), Answer::Cancel);
    watching = false;
    watcher.join();
    EXPECT_FALSE(everVisible);
    // Only the close is traced: the texts set in the opening leave no lines when the window never
    // shows.
    EXPECT_EQ(Lines(), std::vector<std::string>{"Closed: Cancel"});
    // The window is destroyed by the time Run returns.
    EXPECT_EQ(FindWindowA(win32::kMainWindowClass, nullptr), nullptr);
}

// The system's frames between the dialog manager and the window procedures
// cannot be unwound: what the logic throws there must come out of Run.
TEST_F(Win32FrontEndTest, WhatTheLogicThrowsEndsTheWindowAndComesOutOfRun)
{
    // Each pass throws from one place: the opening itself, a command, or a task posted during the
    // opening.
    for (const char* where : {"opening", "command", "task"}) {
        SCOPED_TRACE(where);
        std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
        ScriptedDialog dialog;
        std::thread worker;
        const std::string place = where;
        // Throws for any command id; in the command pass the worker sends Browse, the only command
        // in this test.
        dialog.onCommand = [&](int) { throw std::runtime_error("thrown by the command"); };
        dialog.onInit = [&] {
            SetUsualTexts(*fe);
            if (place == "opening")
                throw std::runtime_error("thrown while opening");
            if (place == "task")
                fe->PostToUi([] { throw std::runtime_error("thrown by the task"); });
            if (place == "command")
                worker = std::thread([] {
                    if (HWND window = WaitForMainWindow())
                        PostMessageA(window, WM_COMMAND, MAKEWPARAM(Control::Browse, BN_CLICKED), 0);
                });
        };
        std::string thrown;
        try {
            fe->Run(dialog);
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
        // Only the command pass starts a worker.
        if (worker.joinable())
            worker.join();
        // The expected message per pass: "opening" gives "thrown while opening", "command" gives
        // "thrown by the command", "task" gives "thrown by the task".
        EXPECT_EQ(thrown, "thrown " + std::string(place == "opening" ? "while opening" : "by the " + place));
        EXPECT_EQ(FindWindowA(win32::kMainWindowClass, nullptr), nullptr);
    }
}

TEST_F(Win32FrontEndTest, ChangesFromAWorkerReachTheControlsAndTheTrace)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    // These calls come from the worker thread that runs outside, not from the UI thread.
    RunWithWindowUp(*fe, dialog, [&](HWND window) {
        fe->SetItemText(Control::Status, "from a worker");
        fe->SetItemText(Control::Target, "C:\\x\\Setup Tool.exe");
        fe->SetReadOnly(Control::Target, true);
        fe->EnableItem(Control::MainButton, false);
        fe->ShowItem(Control::IdleOnly, false);
        // The calls may return before the window changes; the test waits for the last call's trace
        // line, then reads the controls, so it relies on the changes being applied in the order
        // they were made.
        ASSERT_TRUE(WaitForLine("Idle: hidden"));
        char text[256] = {};
        GetDlgItemTextA(window, Control::Status, text, sizeof text);
        EXPECT_STREQ(text, "from a worker");
        // SetReadOnly shows as the edit control's ES_READONLY style bit.
        EXPECT_TRUE(GetWindowLongA(GetDlgItem(window, Control::Target), GWL_STYLE) & ES_READONLY);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, Control::MainButton)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, Control::IdleOnly)));
    });
    // The trace names Target as "Download to" and marks states in parentheses after the text.
    const std::vector<std::string> lines = Lines();
    for (const char* line : {"Status: from a worker", "Download to: C:\\x\\Setup Tool.exe (read-only)",
                             "Button: Start (disabled)", "Idle: hidden"})
        EXPECT_TRUE(Contains(lines, line)) << line;
}

TEST_F(Win32FrontEndTest, FocusAndSelectAllSelectsTheWholeTarget)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    const std::string path = "C:\\Downloads\\Setup Tool.exe";
    dialog.onInit = [&] { fe->SetItemText(Control::Target, path); };
    RunWithWindowUp(*fe, dialog, [&](HWND window) {
        std::atomic<bool> done{false};
        HWND focus = nullptr;
        // Start above end, so a selection that was never read fails both checks below.
        DWORD start = 1, end = 0;
        // Run on the UI thread, where GetFocus sees that thread's focus; the worker polls done
        // meanwhile.
        fe->PostToUi([&] {
            fe->FocusAndSelectAll(Control::Target);
            focus = GetFocus();
            SendDlgItemMessageA(window, Control::Target, EM_GETSEL, WPARAM(&start), LPARAM(&end));
            done = true;
        });
        while (!done)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(focus, GetDlgItem(window, Control::Target));
        EXPECT_EQ(start, 0u);
        // The whole path is selected, from 0 to its length: 27 characters here.
        EXPECT_EQ(end, path.size());
    });
}

TEST_F(Win32FrontEndTest, ProgressFromAWorkerIsCoalescedAndEndsAtTheLastValue)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    // started is set in the first posted task and closed in the last, both on the UI thread, and
    // read only after Run returns.
    Clock::time_point started, closed;
    std::thread worker;
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        // The worker starts from a posted task, that is once the opening is over and Run is
        // handling messages.
        fe->PostToUi([&] {
            started = Clock::now();
            worker = std::thread([&] {
                // A flood of values for a third of a second.
                const auto until = Clock::now() + 300ms;
                // round % 100 cycles through 0 to 99 again and again, far more often than the bar
                // can be drawn.
                for (int round = 0; Clock::now() < until; ++round)
                    fe->SetProgress(round % 100);
                // The final value, after which none follow; the bar must end at it.
                fe->SetProgress(42);
                fe->SetItemText(Control::Status, "done");
                // Posted after the last progress and status calls, so it closes only once both
                // have been made.
                fe->PostToUi([&] {
                    closed = Clock::now();
                    fe->EndDialog(Answer::Ok);
                });
            });
        });
    };
    EXPECT_EQ(fe->Run(dialog), Answer::Ok);
    // Until the close, not the window's end: Wine without a window manager
    // waits a while for the hidden window's X state.
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(closed - started).count();
    worker.join();

    long progressLines = 0;
    std::string lastProgress;
    for (const std::string& line : Lines())
        if (line.rfind("Progress: ", 0) == 0) {
            ++progressLines;
            lastProgress = line;
        }
    // Drawn at most once every 33 ms, plus the last one that EndDialog forces.
    EXPECT_LE(progressLines, elapsedMs / 33 + 2) << "in " << elapsedMs << " ms";
    // At least two: a value drawn while the flood ran, and the last one.
    EXPECT_GE(progressLines, 2) << "the bar did not move while the values came";
    EXPECT_EQ(lastProgress, "Progress: 42");
    EXPECT_TRUE(Contains(Lines(), "Status: done"));
    // Nothing is traced after the close.
    EXPECT_EQ(Lines().back(), "Closed: OK");
}

TEST_F(Win32FrontEndTest, TheLastProgressValueIsDrawnByTheTimerWithoutMoreCalls)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    int barPosition = -1;
    RunWithWindowUp(*fe, dialog, [&](HWND window) {
        // Called from the worker, back to back, so both fall inside one drawing interval.
        fe->SetProgress(10);
        fe->SetProgress(11);  // within the interval: held back, then drawn by the timer
        // No further call follows, so only the timer can draw 11; 2 s allows for a slow timer.
        EXPECT_TRUE(WaitForLine("Progress: 11", 2s));
        // PBM_GETPOS reads the bar's position, which must match the traced value.
        barPosition = int(SendDlgItemMessageA(window, Control::Progress, PBM_GETPOS, 0, 0));
    });
    EXPECT_EQ(barPosition, 11);
}

TEST_F(Win32FrontEndTest, PostedTasksWaitWhileAQuestionIsOpenButChangesShow)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::thread worker;
    std::atomic<bool> answered{false}, taskRan{false}, taskSawAnswer{false}, changeShown{false};
    int answer = 0;
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        fe->PostToUi([&] {
            worker = std::thread([&] {
                // Finds the question by the system's dialog class and its title, once it is
                // visible.
                HWND box = WaitForVisible("#32770", "Go on?");
                // Sent while the question is open: this change must show in the window at once.
                fe->SetItemText(Control::Status, "changed while asking");
                // Posted while the question is open: it must wait until MessageBox returns, which
                // it learns from answered.
                fe->PostToUi([&] {
                    taskRan = true;
                    taskSawAnswer = answered.load();
                    fe->EndDialog(Answer::Ok);
                });
                changeShown = WaitForLine("Status: changed while asking");
                // Time for a task that should not run to run anyway.
                std::this_thread::sleep_for(300ms);
                // Answers Yes as if the button were pressed, so MessageBox returns Yes.
                PostMessageA(box, WM_COMMAND, IDYES, 0);
            });
            // Asked from a posted task on the UI thread; MessageBox returns only once the box is
            // answered.
            answer = fe->MessageBox("Shall we?", "Go on?", Box::YesNo | Box::IconQuestion);
            answered = true;
        });
    };
    EXPECT_EQ(fe->Run(dialog), Answer::Ok);
    worker.join();
    EXPECT_EQ(answer, Answer::Yes);
    EXPECT_TRUE(changeShown);
    EXPECT_TRUE(taskRan);
    // answered is set right after MessageBox returns, so the task saw true only if it ran after
    // the question closed.
    EXPECT_TRUE(taskSawAnswer) << "the posted task ran while the question waited";
    const std::vector<std::string> lines = Lines();
    const auto question = std::find(lines.begin(), lines.end(), "Question: Go on?: Shall we?");
    const auto change = std::find(lines.begin(), lines.end(), "Status: changed while asking");
    // The question's trace line comes before the change made while it was open.
    EXPECT_LT(question, change);
}

TEST_F(Win32FrontEndTest, RunPendingWorkRunsWorkThatArrivesWhileItWaits)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::thread worker;
    bool ran = false;
    int rounds = 0;
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        fe->PostToUi([&] {
            worker = std::thread([&] {
                // The work arrives 200 ms later, so RunPendingWork has to wait for it over several
                // rounds.
                std::this_thread::sleep_for(200ms);
                fe->SetItemText(Control::Status, "arrived");
                fe->PostToUi([&] { ran = true; });
            });
            // A wait loop of the logic's kind: it must neither spin nor miss the task.
            const auto guard = Clock::now() + 20s;
            // The 20 s guard makes a lost task end the test instead of hanging it.
            while (!ran && Clock::now() < guard) {
                // Each call waits up to 50 ms for pending work and runs it; ran is set by the
                // posted task on this same thread.
                fe->RunPendingWork(50);
                ++rounds;
            }
            fe->EndDialog(Answer::Cancel);
        });
    };
    EXPECT_EQ(fe->Run(dialog), Answer::Cancel);
    worker.join();
    EXPECT_TRUE(ran);
    // About 200 ms in rounds of up to 50 ms: a handful, not thousands.
    EXPECT_LT(rounds, 100) << "RunPendingWork returned without waiting";
    EXPECT_GE(rounds, 2) << "RunPendingWork did not wait";
    EXPECT_TRUE(Contains(Lines(), "Status: arrived"));
}

TEST_F(Win32FrontEndTest, WhileWatchingOnlyCancelIsTakenAndOnlyNoted)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::vector<int> commands;
    dialog.onCommand = [&](int id) { commands.push_back(id); };
    std::thread worker;
    bool noted = false;
    // Starts true, so a read that never happens fails the check.
    bool idleTicked = true;
    std::atomic<bool> watching{false};
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        fe->PostToUi([&] {
            worker = std::thread([&] {
                HWND window = WaitForMainWindow();
                // The clicks come only once the UI thread is about to wait, so they land in the
                // watching wait, not in ordinary running.
                while (!watching)
                    std::this_thread::sleep_for(5ms);
                // A click on the checkbox is undone; the close box is noted.
                SendMessageA(GetDlgItem(window, Control::IdleOnly), BM_CLICK, 0, 0);
                PostMessageA(window, WM_CLOSE, 0, 0);
            });
            const auto guard = Clock::now() + 20s;
            // Set just before the loop, so the worker's clicks arrive while the UI thread waits
            // here.
            watching = true;
            while (!noted && Clock::now() < guard)
                noted = fe->RunPendingWorkWatchingCancel(50);
            // The checkbox click was undone while watching, so it reads unticked.
            idleTicked = fe->IsChecked(Control::IdleOnly);
            fe->EndDialog(Answer::Ok);
        });
    };
    EXPECT_EQ(fe->Run(dialog), Answer::Ok);
    worker.join();
    EXPECT_TRUE(noted);
    EXPECT_FALSE(idleTicked);
    // Neither the click nor the close reached onCommand while the logic waited.
    EXPECT_TRUE(commands.empty()) << "the logic heard " << commands.size() << " commands while it waited";
}

// The state button is disabled for a moment as a download finishes, while it
// has the focus; enabled again as Install, it has the focus back, and Enter
// presses it (not the Cancel the focus was handed to meanwhile). Where the
// user moved the focus on meanwhile, it stays.
TEST_F(Win32FrontEndTest, TheStateButtonGetsTheFocusBackWhenEnabledAgain)
{
    // One pass where nothing moves the focus between disabling and enabling, one where it moves to
    // Target in between.
    for (bool userMovesOn : {false, true}) {
        SCOPED_TRACE(userMovesOn ? "the user moved on" : "nobody moved the focus");
        std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
        ScriptedDialog dialog;
        std::vector<int> heard;
        dialog.onCommand = [&](int id) { heard.push_back(id); };
        HWND focusAfter = nullptr;
        int focusedId = 0;
        RunWithWindowUp(*fe, dialog, [&](HWND window) {
            std::atomic<bool> done{false};
            fe->PostToUi([&] {
                // WM_NEXTDLGCTL with TRUE in lParam takes wParam as the control to focus, moving
                // the focus as the dialog manager does.
                SendMessageA(window, WM_NEXTDLGCTL, WPARAM(GetDlgItem(window, Control::MainButton)), TRUE);
                fe->EnableItem(Control::MainButton, false);
                if (userMovesOn)
                    SendMessageA(window, WM_NEXTDLGCTL, WPARAM(GetDlgItem(window, Control::Target)), TRUE);
                fe->SetItemText(Control::MainButton, "&Install");
                fe->EnableItem(Control::MainButton, true);
                // Read on the UI thread right after enabling, where GetFocus sees this thread's
                // focus.
                focusAfter = GetFocus();
                focusedId = GetDlgCtrlID(focusAfter);
                done = true;
            });
            while (!done)
                std::this_thread::sleep_for(5ms);
            if (!userMovesOn)
                PostMessageA(focusAfter, WM_KEYDOWN, VK_RETURN, 1);
            // Time for the posted key to be handled before RunWithWindowUp closes the window.
            std::this_thread::sleep_for(300ms);
        });
        EXPECT_EQ(focusedId, userMovesOn ? Control::Target : Control::MainButton);
        // Enter on the button is heard once as its command; in the other pass nothing is pressed,
        // so nothing is heard.
        EXPECT_EQ(heard, userMovesOn ? std::vector<int>{} : std::vector<int>{Control::MainButton});
    }
}

// The keyboard as the dialog manager gives it: Enter on the default button
// (not while it is disabled), Escape and the close box as Cancel, Alt+B.
struct KeyCase {
    // Also the test's name suffix, through the instantiation's name generator.
    const char* name;
    int focus;         // the control with the focus
    UINT message;      // the key's message to it
    // wParam of the key message: the virtual key or, for WM_SYSCHAR, the character.
    WPARAM key;
    // lParam: bit 0 gives a repeat count of 1; for WM_SYSCHAR bit 29 marks Alt as held.
    LPARAM flags;
    // False disables the main button during the opening.
    bool mainEnabled;
    // The command ids the logic must hear, in order; empty for none.
    std::vector<int> heard;
};

// Reuses the fixture's SetUp, skip and trace with a KeyCase parameter.
class Win32KeyboardTest : public Win32FrontEndTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Win32KeyboardTest, KeyReachesTheLogicAsItsCommand)
{
    const KeyCase& c = GetParam();
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::vector<int> heard;
    dialog.onCommand = [&](int id) { heard.push_back(id); };
    dialog.onInit = [&] {
        if (!c.mainEnabled)
            fe->EnableItem(Control::MainButton, false);
    };
    RunWithWindowUp(*fe, dialog, [&](HWND window) {
        std::atomic<bool> focused{false};
        fe->PostToUi([&] {
            // Gives the case's control the focus on the UI thread before the key is sent.
            fe->FocusAndSelectAll(c.focus);
            focused = true;
        });
        while (!focused)
            std::this_thread::sleep_for(5ms);
        // The close box's WM_CLOSE goes to the window; keys go to the control with the focus, as
        // the keyboard would send them.
        HWND target = c.message == WM_CLOSE ? window : GetDlgItem(window, c.focus);
        PostMessageA(target, c.message, c.key, c.flags);
        // Time for the key to be handled before the window is closed with OK.
        std::this_thread::sleep_for(300ms);
    });
    EXPECT_EQ(heard, c.heard);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Win32KeyboardTest,
    ::testing::Values(
        KeyCase{"EnterInTheBoxPressesStart", Control::Target, WM_KEYDOWN, VK_RETURN, 1, true, {Control::MainButton}},
        KeyCase{"EnterWithStartDisabledDoesNothing", Control::Target, WM_KEYDOWN, VK_RETURN, 1, false, {}},
        KeyCase{"EscapeIsCancel", Control::Target, WM_KEYDOWN, VK_ESCAPE, 1, true, {Control::CancelButton}},
        KeyCase{"CloseBoxIsCancel", Control::Target, WM_CLOSE, 0, 0, true, {Control::CancelButton}},
        KeyCase{"AltBPressesBrowse", Control::MainButton, WM_SYSCHAR, 'b', LPARAM(1) | (LPARAM(1) << 29), true,
                {Control::Browse}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// ---- The session's end

// What the program does on a termination signal, in small: the watcher posts
// a leave that waits for a worker to stop, as stopping a download does, then
// closes the window with Cancel.
class LeaveOnSessionEnd {
public:
    // The callback only records the signal and posts the leave, so Leave itself runs on the UI
    // thread.
    explicit LeaveOnSessionEnd(FrontEnd& fe) : fe_(fe)
    {
        signals_.Watch([this](int signal) {
            reported_ = signal;
            fe_.PostToUi([this] { Leave(); });
        });
    }
    ~LeaveOnSessionEnd() { signals_.StopWatching(); }

    int Reported() const { return reported_; }
    bool Finished() const { return finished_; }

private:
    // Waits for a worker, as stopping a download would, running the UI's pending work meanwhile,
    // then ends the window with Cancel.
    void Leave()
    {
        std::atomic<bool> stopped{false};
        std::thread worker([&] {
            std::this_thread::sleep_for(300ms);
            stopped = true;
            // An empty task posted after stopped is set, so the waiting loop has work arriving
            // once the worker is done.
            fe_.PostToUi([] {});
        });
        // Each round runs pending work for up to 50 ms, so the window keeps handling messages
        // while the worker runs.
        while (!stopped)
            fe_.RunPendingWork(50);
        worker.join();
        // Set before the end, so a check right after WM_ENDSESSION returns shows whether the leave
        // completed.
        finished_ = true;
        fe_.EndDialog(Answer::Cancel);
    }

    FrontEnd& fe_;
    TerminationSignals signals_;
    // Written in the watch callback and read from the test's threads, hence atomic; 0 means no
    // signal yet.
    std::atomic<int> reported_{0};
    std::atomic<bool> finished_{false};
};

// The system ends the process once WM_ENDSESSION's handler returns: by then
// the program has left. WM_QUERYENDSESSION alone leaves nothing: the end may
// still be called off.
TEST_F(Win32FrontEndTest, TheSessionsEndLeavesAsSigtermBeforeItsHandlerReturns)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    LeaveOnSessionEnd leave(*fe);
    ScriptedDialog dialog;
    LRESULT agreed = 0;
    // closedAfterQuery starts true and the others false, so a check that never ran fails.
    bool closedAfterQuery = true, closedAfterEnd = false, finishedAfterEnd = false;
    const int result = RunWithWindowUp(*fe, dialog, [&](HWND window) {
        // Sent from the worker and answered on the UI thread; non-zero agrees to the session's
        // end.
        agreed = SendMessageA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        // Time for any leave the query started to reach the trace or the signal.
        std::this_thread::sleep_for(200ms);
        closedAfterQuery = Contains(Lines(), "Closed: Cancel") || leave.Reported() != 0;
        // SendMessage returns only when the handler does, so the reads that follow show the state
        // at that moment.
        SendMessageA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        finishedAfterEnd = leave.Finished();
        closedAfterEnd = Contains(Lines(), "Closed: Cancel");
    });
    EXPECT_EQ(result, Answer::Cancel);
    EXPECT_TRUE(agreed) << "the window refused the session's end";
    EXPECT_FALSE(closedAfterQuery) << "WM_QUERYENDSESSION alone started the leave";
    // The session's end reached the watcher as SIGTERM.
    EXPECT_EQ(leave.Reported(), SIGTERM);
    EXPECT_TRUE(finishedAfterEnd) << "WM_ENDSESSION returned before the leave had finished";
    EXPECT_TRUE(closedAfterEnd);
}

// A question open as the session ends is closed at WM_QUERYENDSESSION with
// the answer that changes nothing (never the exit question's Cancel, which
// throws the download away), and the leave follows at WM_ENDSESSION.
TEST_F(Win32FrontEndTest, AQuestionOpenAsTheSessionEndsIsLeftWithoutAYes)
{
    struct QuestionCase {
        unsigned type;
        int answer;
    };
    // Each question type with the answer that changes nothing: No for the Yes/No kinds, Cancel for
    // OK/Cancel.
    for (const QuestionCase& c : {QuestionCase{Box::YesNoCancel | Box::IconQuestion, Answer::No},
                                  QuestionCase{Box::YesNo | Box::IconQuestion, Answer::No},
                                  QuestionCase{Box::OkCancel, Answer::Cancel}}) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
        LeaveOnSessionEnd leave(*fe);
        ScriptedDialog dialog;
        // Written on the UI thread and polled from the worker, hence atomic.
        std::atomic<int> answer{0};
        // Clicking Cancel opens the question from within the command, as the exit question is
        // opened.
        dialog.onCommand = [&](int id) {
            if (id == Control::CancelButton)
                answer = fe->MessageBox("Leave now?", "Asking", c.type);
        };
        bool finishedAfterEnd = false;
        RunWithWindowUp(*fe, dialog, [&](HWND window) {
            // Posted, not sent, so this thread is free while the UI thread sits in the question.
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(Control::CancelButton, BN_CLICKED), 0);
            ASSERT_TRUE(WaitForVisible("#32770", "Asking")) << "the question never came up";
            EXPECT_TRUE(SendMessageA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
            // Waits up to 10 s for MessageBox to return after the query closed the box.
            for (const auto until = Clock::now() + 10s; !answer && Clock::now() < until;)
                std::this_thread::sleep_for(10ms);
            SendMessageA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            finishedAfterEnd = leave.Finished();
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(finishedAfterEnd) << "WM_ENDSESSION returned before the leave had finished";
        EXPECT_TRUE(Contains(Lines(), "Closed: Cancel"));
    }
}

// With nothing that leaves (no watcher), WM_ENDSESSION still returns: the
// wait is bounded, and the window is left as it was.
TEST_F(Win32FrontEndTest, TheSessionsEndWaitsForALeaveThatNeverComesOnlySoLong)
{
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    // Present but never watched, so nothing answers the session's end with a leave.
    TerminationSignals unwatched;
    ScriptedDialog dialog;
    LRESULT answered = 0;
    DWORD_PTR reply = 0;
    const int result = RunWithWindowUp(*fe, dialog, [&](HWND window) {
        // The 60 s timeout turns a handler that never returns into a failure rather than a hang;
        // SMTO_BLOCK keeps this thread from handling other messages meanwhile.
        answered = SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 60000, &reply);
    });
    EXPECT_TRUE(answered) << "WM_ENDSESSION never returned";
    // Only RunWithWindowUp's OK ended the window: the session's end closed nothing.
    EXPECT_EQ(result, Answer::Ok);
}

// The title's font: the largest height from 30 down that fits the label's
// room; none, and the system font, when even the smallest does not.
struct TitleCase {
    const char* name;
    // The text passed to FitTitle.
    std::string title;
    int smallestHeight, largestHeight;  // 0, 0: no font of our own
};

class Win32TitleTest : public Win32FrontEndTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Win32TitleTest, TitleGetsTheLargestFontThatFits)
{
    const TitleCase& c = GetParam();
    std::unique_ptr<Win32FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    // -1 marks values never measured.
    LONG height = -1, labelWidth = -1, room = -1, textWidth = -1;
    bool ownFont = false;
    dialog.onInit = [&] {
        fe->FitTitle(c.title);
        // Measured during the opening, before the window shows, with the font FitTitle has set.
        HWND window = fe->Window();
        HWND label = GetDlgItem(window, Control::ProductName);
        // 281 by 14 dialog units; MapDialogRect turns them into this window's pixels, so right is
        // the room in pixels.
        RECT template_{0, 0, 281, 14};
        MapDialogRect(window, &template_);
        room = template_.right;
        RECT rect{};
        GetWindowRect(label, &rect);
        labelWidth = rect.right - rect.left;
        auto font = HFONT(SendMessageA(label, WM_GETFONT, 0, 0));
        LOGFONTA logFont{};
        // Arial marks the title's own font; any other face, or no font, counts as the system font.
        ownFont = font && GetObjectA(font, sizeof logFont, &logFont) && std::string(logFont.lfFaceName) == "Arial";
        // Stays 0 if GetObjectA fails.
        height = logFont.lfHeight;
        if (ownFont) {
            // Measures the title in the label's font, to compare with the label's width.
            HDC dc = GetDC(window);
            HGDIOBJ old = SelectObject(dc, font);
            SIZE extent{};
            GetTextExtentPoint32A(dc, c.title.data(), int(c.title.size()), &extent);
            SelectObject(dc, old);
            ReleaseDC(window, dc);
            textWidth = extent.cx;
        }
        // Ends within the opening, so the window never shows.
        fe->EndDialog(Answer::Ok);
    };
    fe->Run(dialog);
    // The 0, 0 case only checks that no font of its own was set.
    if (c.largestHeight == 0) {
        EXPECT_FALSE(ownFont);
        return;
    }
    ASSERT_TRUE(ownFont);
    EXPECT_GE(height, c.smallestHeight);
    EXPECT_LE(height, c.largestHeight);
    EXPECT_LE(labelWidth, room);
    // The label is resized to exactly the text's width in its font.
    EXPECT_EQ(labelWidth, textWidth) << "the label is not sized to the text";
}

INSTANTIATE_TEST_SUITE_P(
    Titles, Win32TitleTest,
    ::testing::Values(TitleCase{"ShortNameAtTheLargest", "Setup Tool", 30, 30},
                      TitleCase{"LongNameSmaller", std::string(60, 'W'), 1, 29},
                      TitleCase{"EndlessNameInTheSystemFont", std::string(3000, 'W'), 0, 0}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace haulmark::test
