// The terminal front end on a pseudo-terminal: one progress line redrawn in
// place at the bottom, everything else printed above it, nothing from outside
// able to steer the terminal; on a pipe the lines stay as they always were.

#include <algorithm>
#include <future>
#include <gtest/gtest.h>

#include "console/TerminalHarness.h"
#include "support/ScopedEnv.h"
#include "ui/console/TerminalText.h"

namespace haulmark::test {
namespace {

using Lines = std::vector<std::string>;

// The status text the download's progress reports show.
std::string Remaining(int percent)
{
    return std::to_string(10 - percent / 10) + " minutes remaining. (" + std::to_string(percent) + "%) " +
           std::to_string(percent * 30 / 100) + " MB of 30 MB";
}

std::string Countdown(int seconds) { return "Connection lost. Retrying in " + std::to_string(seconds) + " s."; }

// A product name from a seller who tries to steer the buyer's terminal: a
// title change, clearing the screen, moving the cursor, a C1 control sequence
// introducer in UTF-8 and as a raw byte, a byte that is no UTF-8, a
// right-to-left override, a tab; and letters that are fine.
const std::string kHostileName = "Tool\x1b]0;owned\x07 \x1b[2J\x1b[1A\xc2\x9b" "31m\x9b\xff\xe2\x80\xae" "exe.txt "
                                 "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\tend";
const std::string kHostileNameShown = "Tool\\x1b]0;owned\\x07 \\x1b[2J\\x1b[1A\\xc2\\x9b31m\\x9b\\xff\\xe2\\x80\\xae"
                                      "exe.txt Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\\x09end";

// The bottom row shows the progress line with this percent.
std::function<bool(const VirtualScreen&)> ProgressShows(int percent, const std::string& text = "")
{
    char figure[16];
    std::snprintf(figure, sizeof figure, "%3d%%", percent);
    return [figure = std::string(figure), text](const VirtualScreen& screen) {
        const std::string bottom = screen.CursorRow();
        return bottom.find(figure) != std::string::npos && bottom.find(text) != std::string::npos;
    };
}

std::function<bool(const VirtualScreen&)> HasRow(const std::string& row)
{
    return [row](const VirtualScreen& screen) {
        const Lines rows = screen.Rows();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
}

// Nothing but what the front end may use, and every line short of the last column.
void ExpectNoFaults(const VirtualScreen& screen)
{
    EXPECT_TRUE(screen.Faults().empty()) << ScreenText(screen);
    EXPECT_TRUE(screen.Wrapped().empty()) << ScreenText(screen);
    EXPECT_FALSE(screen.LastColumnUsed()) << ScreenText(screen);
}

// What the tests here need of the environment: a terminal that can be drawn on.
class ConsoleTerminal : public testing::Test {
protected:
    ScopedEnv term_{"TERM", std::string("xterm-256color")};
};

TEST_F(ConsoleTerminal, DrawsTheProgressLineWithCarriageReturnsAndKeepsItAtTheClose)
{
    TerminalConsole console(40);
    FakeDialog dialog(console.frontEnd());
    // 20 % is drawn once: as it comes, or held back by the interval and drawn as the window closes.
    dialog.onCommand[Control::MainButton] = [&] {
        console.frontEnd().SetProgress(10);
        console.frontEnd().SetProgress(20);
    };
    console.RunScripted(dialog, "1\n");
    console.End();
    // The tty turns each "\n" into "\r\n".
    EXPECT_EQ(console.terminal().Bytes(), "Idle: off\r\n"
                                          "\r\033[K[>         ]  10%"
                                          "\r\033[K[=>        ]  20%\r\n"
                                          "Closed: Cancel\r\n");
}

TEST_F(ConsoleTerminal, RedrawsTheProgressLineInPlace)
{
    TerminalConsole console(80);
    PseudoTerminal& terminal = console.terminal();
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    std::thread worker;
    dialog.onInit = [&] { fe.SetItemText(Control::Size, "30 MB"); };
    dialog.onCommand[Control::MainButton] = [&] {
        worker = std::thread([&] {
            for (int percent = 10; percent <= 50; percent += 10) {
                fe.SetProgress(percent);
                fe.SetItemText(Control::Status, Remaining(percent));
                terminal.WaitUntil(ProgressShows(percent, Remaining(percent)), Remaining(percent));
            }
            fe.PostToUi([&] { fe.EndDialog(Answer::Ok); });
        });
    };
    console.Start(dialog);
    console.Type("1\n");
    EXPECT_EQ(console.Finish(), Answer::Ok);
    worker.join();
    console.End();

    const VirtualScreen screen = terminal.Screen();
    ExpectNoFaults(screen);
    EXPECT_EQ(screen.Rows(), Lines({"Size: 30 MB", "Idle: off",
                                    "[========>          ]  50%  30 MB  " + Remaining(50), "Closed: OK", ""}));
    // From the first draw to the close: draws that start at the line's
    // beginning, each value, and no line break but the one that keeps the last.
    const std::string bytes = terminal.Bytes();
    const size_t first = bytes.find("\r\033[K[");
    const size_t closed = bytes.find("Closed: OK");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(closed, std::string::npos);
    const std::string draws = bytes.substr(first, closed - first);
    EXPECT_EQ(draws.find('\n'), draws.size() - 1) << draws;
    for (int percent = 10; percent <= 50; percent += 10)
        EXPECT_NE(draws.find("]  " + std::to_string(percent) + "%  30 MB  " + Remaining(percent) + "\r"),
                  std::string::npos)
            << percent;
}

TEST_F(ConsoleTerminal, PrintsStatusChangesAndQuestionsAboveTheProgressLine)
{
    TerminalConsole console(80);
    PseudoTerminal& terminal = console.terminal();
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    dialog.onInit = [&] {
        fe.SetItemText(Control::Size, "30 MB");
        fe.SetItemText(Control::MainButton, "&Pause");
    };
    std::thread worker;
    std::promise<void> outageShown;
    dialog.onCommand[Control::MainButton] = [&] {
        worker = std::thread([&] {
            fe.SetProgress(30);
            fe.SetItemText(Control::Status, Remaining(30));
            terminal.WaitUntil(ProgressShows(30, Remaining(30)), "the progress at 30%");
            // An outage: its first text is news, the countdown updates it.
            for (int seconds = 5; seconds >= 3; --seconds) {
                fe.SetItemText(Control::Status, Countdown(seconds));
                terminal.WaitUntil(ProgressShows(30, Countdown(seconds)), Countdown(seconds));
            }
            fe.SetItemText(Control::MainButton, "Re&try");
            terminal.WaitUntil(HasRow("Button: Retry"), "the new button");
            terminal.WaitUntil(ProgressShows(30, Countdown(3)), "the progress line back under the button");
            outageShown.set_value();
        });
    };
    dialog.onCommand[Control::CancelButton] = [&] {
        if (fe.MessageBox("Stop the download?", "Cancel", Box::YesNo) == Answer::Yes)
            fe.EndDialog(Answer::Cancel);
    };
    console.Start(dialog);
    console.Type("1\n");
    ASSERT_EQ(outageShown.get_future().wait_for(std::chrono::milliseconds(kGuardMs)), std::future_status::ready);

    // While a question waits, changes are printed but the progress line stays away.
    console.Type("2\n");
    ASSERT_TRUE(terminal.WaitUntil(HasRow("Choose: yes/no"), "the question"));
    const size_t asked = terminal.Bytes().size();
    fe.SetProgress(40);
    fe.SetItemText(Control::Status, Remaining(40));
    fe.SetCaption("Haul Mark");
    ASSERT_TRUE(terminal.WaitUntil(HasRow("Caption: Haul Mark"), "the caption"));
    fe.SetCaption("Haul Mark 2");  // a whole round of the window's wait later
    ASSERT_TRUE(terminal.WaitUntil(HasRow("Caption: Haul Mark 2"), "the second caption"));
    EXPECT_EQ(terminal.Bytes().find("40%", asked), std::string::npos);
    EXPECT_EQ(terminal.Screen().CursorRow(), "");
    // The answer brings it back, with what changed meanwhile.
    console.Type("n\n");
    EXPECT_TRUE(terminal.WaitUntil(ProgressShows(40, Remaining(40)), "the progress line after the answer"));
    console.Type("2\ny\n");
    EXPECT_EQ(console.Finish(), Answer::Cancel);
    worker.join();
    console.End();

    const VirtualScreen screen = terminal.Screen();
    ExpectNoFaults(screen);
    EXPECT_EQ(screen.Rows(), Lines({"Size: 30 MB", "Button: Pause", "Idle: off", "Status: " + Countdown(5),
                                    "Button: Retry", "Question: Cancel: Stop the download?", "Choose: yes/no",
                                    "Caption: Haul Mark", "Caption: Haul Mark 2",
                                    "Question: Cancel: Stop the download?", "Choose: yes/no",
                                    "[======>            ]  40%  30 MB  " + Remaining(40), "Closed: Cancel", ""}));
}

// Keys typed on the terminal are echoed after the progress line, and the
// line break moves the cursor to the next row: the row is taken back, also
// when the line is drawn again before the window has read the keys.
TEST_F(ConsoleTerminal, KeysTypedAfterTheProgressLineTakeItsRowBack)
{
    TerminalConsole console(60, TerminalConsole::Keys::OnTheTerminal);
    PseudoTerminal& terminal = console.terminal();
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    std::promise<void> pressed, typed;
    dialog.onInit = [&] {
        fe.SetItemText(Control::Size, "30 MB");
        fe.SetProgress(20);
    };
    dialog.onCommand[Control::MainButton] = [&] {
        // The window is busy while the next key comes, then draws (the close
        // forces it) before it reads again.
        pressed.set_value();
        typed.get_future().wait_for(std::chrono::milliseconds(kGuardMs));
        fe.SetProgress(40);
        fe.EndDialog(Answer::Cancel);
    };
    console.Start(dialog);
    const std::string line20 = "[=>            ]  20%  30 MB";
    ASSERT_TRUE(terminal.WaitUntil(HasRow(line20), "20%"));
    terminal.Type("1\n");
    ASSERT_EQ(pressed.get_future().wait_for(std::chrono::milliseconds(kGuardMs)), std::future_status::ready);
    terminal.Type("2\n");
    ASSERT_TRUE(terminal.WaitUntil(HasRow(line20 + "2"), "the echo"));
    typed.set_value();
    EXPECT_EQ(console.Finish(), Answer::Cancel);
    console.End();

    const VirtualScreen screen = terminal.Screen();
    ExpectNoFaults(screen);
    EXPECT_EQ(screen.Rows(), Lines({"Size: 30 MB", "Idle: off", "[====>         ]  40%  30 MB", "Closed: Cancel", ""}));
}

TEST_F(ConsoleTerminal, FitsTheWidthAndFollowsAResize)
{
    const std::string status = "13 hours and 59 minutes remaining. (67%) 685.9 MB of 1023.9 MB";
    for (unsigned short columns : {80, 40, 32}) {
        SCOPED_TRACE(columns);
        TerminalConsole console(columns);
        PseudoTerminal& terminal = console.terminal();
        FrontEnd& fe = console.frontEnd();
        FakeDialog dialog(fe);
        dialog.onInit = [&] {
            fe.SetItemText(Control::Size, "1023.9 MB");
            fe.SetItemText(Control::Status, status);
            fe.SetProgress(67);
        };
        console.Start(dialog);
        ASSERT_TRUE(terminal.WaitUntil(ProgressShows(67), "67%"));
        const std::string bottom = terminal.Screen().CursorRow();
        EXPECT_EQ(bottom.compare(0, 3, "[=="), 0) << bottom;
        EXPECT_EQ(bottom.compare(bottom.size() - 3, 3, "..."), 0) << bottom;

        const unsigned short narrower = columns / 2;
        terminal.Resize(narrower);
        fe.SetProgress(68);
        ASSERT_TRUE(terminal.WaitUntil(ProgressShows(68), "68%"));
        EXPECT_LT(terminal.Screen().CursorRow().size(), size_t(narrower));
        console.Type("2\n");
        console.Finish();
        console.End();
        ExpectNoFaults(terminal.Screen());
    }
}

TEST_F(ConsoleTerminal, TextsFromOutsideCannotSteerTheTerminal)
{
    TerminalConsole console(200);
    PseudoTerminal& terminal = console.terminal();
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    dialog.onInit = [&] {
        fe.SetItemText(Control::ProductName, kHostileName);
        fe.SetItemText(Control::Status, "(5%) " + kHostileName);
        fe.SetProgress(5);
    };
    console.RunScripted(dialog, "");
    console.End();

    const VirtualScreen screen = terminal.Screen();
    ExpectNoFaults(screen);
    EXPECT_EQ(screen.Rows(), Lines({"Download: " + kHostileNameShown, "Idle: off",
                                    "[>" + std::string(29, ' ') + "]   5%  (5%) " + kHostileNameShown,
                                    "Closed: Cancel", ""}));
    // Besides erasing to the end of the line, not one control reached the terminal.
    std::string bytes = terminal.Bytes();
    for (size_t erase; (erase = bytes.find("\r\033[K")) != std::string::npos;)
        bytes.erase(erase, 4);
    for (const std::string control : {"\x1b", "\x07", "\x9b", "\xc2\x9b", "\xe2\x80\xae", "\t", "\xff"})
        EXPECT_EQ(bytes.find(control), std::string::npos) << SafeForTerminal(control);
}

// With a pipe for output nothing of the above: the lines as they always were,
// the texts byte for byte.
TEST(ConsolePipe, PrintsTheLinesAsBefore)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    dialog.onInit = [&] {
        fe.SetItemText(Control::ProductName, kHostileName);
        fe.SetItemText(Control::Size, "30 MB");
        fe.SetItemText(Control::MainButton, "&Pause");
    };
    std::thread worker;
    dialog.onCommand[Control::MainButton] = [&] {
        worker = std::thread([&] {
            fe.SetProgress(30);
            console.WaitFor("Progress: 30");
            fe.SetItemText(Control::Status, Remaining(30));
            for (int seconds = 5; seconds >= 3; --seconds)
                fe.SetItemText(Control::Status, Countdown(seconds));
            fe.SetItemText(Control::MainButton, "Re&try");
            fe.SetItemText(Control::Status, "");
            fe.PostToUi([&] { fe.EndDialog(Answer::Cancel); });
        });
    };
    console.Start(dialog);
    console.Type("1\n");
    EXPECT_EQ(console.Finish(), Answer::Cancel);
    worker.join();
    EXPECT_EQ(console.Transcript(),
              Lines({"Download: " + kHostileName, "Size: 30 MB", "Button: Pause", "Idle: off", "Progress: 30",
                     "Status: " + Remaining(30), "Status: " + Countdown(5), "Status: " + Countdown(4),
                     "Status: " + Countdown(3), "Button: Retry", "Status: ", "Closed: Cancel"}));
}

}  // namespace
}  // namespace haulmark::test
