/*
 * Tests the console front end by running a FakeDialog through Console::RunScripted with scripted
 * input lines and comparing the printed transcript. A change to a visible control prints one line,
 * and only when its shown form changes; the state set during init prints as one block, in a fixed
 * order, once init is done. The end of the input presses Cancel. Message boxes, the error and
 * proxy dialogs and Save-As read their answers from the same input and ask again on an unknown
 * answer. LinesOfAction drops the initial line, so cases list only what their action prints.
 */
#include <gtest/gtest.h>

#include "console/ConsoleHarness.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace haulmark::test {
namespace {

using Lines = std::vector<std::string>;

// A window that shows nothing but the checkbox, which starts ticked off.
const std::string kInitialLine = "Idle: off";

// head is taken by value, so the caller's list is not changed and the joined list is returned.
Lines Concat(Lines head, const Lines& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Runs action on the main button's press, then lets the end of the input
// close the window; the lines printed after the initial state.
Lines LinesOfAction(const std::function<void(FrontEnd&)>& action, const std::string& moreInput = "")
{
    // "1" presses the main button, which runs the action; moreInput answers the action's
    // questions, and the end of the input then closes the window with Cancel.
    Console console;
    FakeDialog dialog(console.frontEnd());
    dialog.onCommand[Control::MainButton] = [&] { action(console.frontEnd()); };
    EXPECT_EQ(console.RunScripted(dialog, "1\n" + moreInput), Answer::Cancel);
    Lines lines = console.Transcript();
    EXPECT_FALSE(lines.empty());
    // Removed only when first, where the default checkbox state is printed before the press.
    if (!lines.empty() && lines.front() == kInitialLine)
        lines.erase(lines.begin());
    return lines;
}

TEST(ConsoleLines, EachVisibleChangePrintsOneLine)
{
    struct Case {
        const char* name;
        std::function<void(FrontEnd&)> action;
        Lines expected;
    };
    // Repeated identical calls print once, the read-only and disabled states add suffixes, and
    // line breaks, "\n" or "\r\n", become " / ". A "&" that marks a shortcut letter is dropped and
    // "&&" shows as "&"; labels and the other controls print nothing; progress above 100 prints
    // 100.
    const std::vector<Case> cases = {
        {"caption, once while unchanged",
         [](FrontEnd& fe) {
             fe.SetCaption("Haul Mark");
             fe.SetCaption("Haul Mark");
         },
         {"Caption: Haul Mark"}},
        {"product name and size",
         [](FrontEnd& fe) {
             fe.SetItemText(Control::ProductName, "Tool 2.0");
             fe.SetItemText(Control::Size, "12.5 MB");
             fe.SetItemText(Control::Size, "12.5 MB");
         },
         {"Download: Tool 2.0", "Size: 12.5 MB"}},
        {"target, read-only and back",
         [](FrontEnd& fe) {
             fe.SetItemText(Control::Target, "/tmp/a.exe");
             fe.SetReadOnly(Control::Target, true);
             fe.SetReadOnly(Control::Target, true);
             fe.SetItemText(Control::Target, "/tmp/b.exe");
             fe.SetReadOnly(Control::Target, false);
         },
         {"Download to: /tmp/a.exe", "Download to: /tmp/a.exe (read-only)", "Download to: /tmp/b.exe (read-only)",
          "Download to: /tmp/b.exe"}},
        {"status with line breaks",
         [](FrontEnd& fe) {
             fe.SetItemText(Control::Status, "one\ntwo\r\nthree");
             fe.SetItemText(Control::Status, "a\n\nb");
         },
         {"Status: one / two / three", "Status: a /  / b"}},
        {"button label and state",
         [](FrontEnd& fe) {
             fe.SetItemText(Control::MainButton, "&Pause");
             fe.EnableItem(Control::MainButton, true);
             fe.EnableItem(Control::MainButton, false);
             fe.EnableItem(Control::MainButton, false);
             fe.SetItemText(Control::MainButton, "Re&try");
             fe.EnableItem(Control::MainButton, true);
             fe.SetItemText(Control::MainButton, "Save && &Quit");
         },
         {"Button: Pause", "Button: Pause (disabled)", "Button: Retry (disabled)", "Button: Retry",
          "Button: Save & Quit"}},
        {"idle checkbox",
         [](FrontEnd& fe) {
             fe.SetChecked(Control::IdleOnly, true);
             fe.SetChecked(Control::IdleOnly, true);
             // While the checkbox is hidden, changing its tick prints nothing; showing it again
             // prints its current state, "off".
             fe.ShowItem(Control::IdleOnly, false);
             fe.SetChecked(Control::IdleOnly, false);
             fe.ShowItem(Control::IdleOnly, true);
         },
         {"Idle: on", "Idle: hidden", "Idle: off"}},
        {"labels, Browse and the rest print nothing",
         [](FrontEnd& fe) {
             fe.SetItemText(Control::DownloadLabel, "Download:");
             fe.SetItemText(Control::SizeLabel, "Size:");
             fe.SetItemText(Control::TargetLabel, "Download to:");
             fe.SetItemText(Control::Browse, "&Browse");
             fe.EnableItem(Control::Browse, false);
             fe.SetItemText(Control::CancelButton, "Cancel");
             fe.SetWaitCursor(true);
             fe.FitTitle("Tool 2.0");
             fe.FocusAndSelectAll(Control::Target);
             fe.ShowPleaseWait(true);
         },
         {}},
        {"progress, once a value, clamped",
         [](FrontEnd& fe) {
             fe.SetProgress(40);
             fe.SetProgress(40);
             // 150 is clamped and printed as 100.
             fe.SetProgress(150);
         },
         {"Progress: 40", "Progress: 100"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(LinesOfAction(test.action), Concat(test.expected, {"Closed: Cancel"}));
    }
}

TEST(ConsoleLines, TheWindowAppearsWithItsStateAfterSetUp)
{
    struct Case {
        const char* name;
        std::function<void(FrontEnd&)> setUp;
        Lines expected;
    };
    // Each control is printed once with its final value, in the order caption, product, size,
    // target, status, progress, button, checkbox, whatever the order of the calls. A hidden
    // checkbox with nothing else set prints no initial line at all.
    const std::vector<Case> cases = {
        {"everything set",
         [](FrontEnd& fe) {
             fe.SetCaption("Haul Mark");
             fe.SetItemText(Control::DownloadLabel, "Download:");
             fe.SetItemText(Control::MainButton, "&Start");
             fe.EnableItem(Control::MainButton, false);
             fe.SetItemText(Control::IdleOnly, "Only download when idle.");
             fe.SetChecked(Control::IdleOnly, true);
             fe.SetItemText(Control::Status, "Ready\nto go");
             fe.SetProgress(30);
             fe.SetItemText(Control::Target, "/tmp/t.exe");
             fe.SetReadOnly(Control::Target, true);
             fe.SetItemText(Control::Size, "1 KB");
             fe.SetItemText(Control::ProductName, "Tool");
             fe.SetItemText(Control::Status, "Ready\nto start");
         },
         {"Caption: Haul Mark", "Download: Tool", "Size: 1 KB", "Download to: /tmp/t.exe (read-only)",
          "Status: Ready / to start", "Progress: 30", "Button: Start (disabled)", "Idle: on"}},
        {"nothing but a hidden checkbox", [](FrontEnd& fe) { fe.ShowItem(Control::IdleOnly, false); }, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Console console;
        FakeDialog dialog(console.frontEnd());
        dialog.onInit = [&] { test.setUp(console.frontEnd()); };
        // Empty input presses Cancel at once, right after the initial state is printed.
        console.RunScripted(dialog, "");
        EXPECT_EQ(console.Transcript(), Concat(test.expected, {"Closed: Cancel"}));
    }
}

TEST(ConsoleLines, ClosingEndsTheRunWithItsResult)
{
    // The result passed to EndDialog is returned by the run and printed, and text set after the
    // close prints nothing. The second "1" is never read as a command.
    for (int result : {Answer::Ok, Answer::Cancel}) {
        Console console;
        FakeDialog dialog(console.frontEnd());
        dialog.onCommand[Control::MainButton] = [&] {
            console.frontEnd().EndDialog(result);
            console.frontEnd().SetItemText(Control::Status, "after the close");
        };
        EXPECT_EQ(console.RunScripted(dialog, "1\n1\n"), result);
        EXPECT_EQ(console.Transcript(),
                  Lines({kInitialLine, result == Answer::Ok ? "Closed: OK" : "Closed: Cancel"}));
        EXPECT_EQ(dialog.commands, std::vector<int>{Control::MainButton});
    }
}

TEST(ConsoleQuestions, MessageBoxAnswers)
{
    struct Case {
        unsigned type;
        std::string input;
        int expected;
        Lines lines;
    };
    // The empty line between "Sure?" and "Really" shows as an empty part between two separators.
    // The box type decides between Question and Message and which answers are offered.
    const Lines yesNoCancel = {"Question: Exit: Sure? /  / Really", "Choose: yes/no/cancel"};
    const Lines yesNo = {"Question: Exit: Sure? /  / Really", "Choose: yes/no"};
    const Lines ok = {"Message: Exit: Sure? /  / Really", "Choose: ok"};
    // An answer is its first letter or the whole word, in any case. An empty line, an unknown word
    // or an answer not offered, such as "c" to yes/no or "yes" to ok, prompts again.
    const std::vector<Case> cases = {
        {Box::YesNoCancel | Box::IconQuestion, "y\n", Answer::Yes, yesNoCancel},
        {Box::YesNoCancel, "yes\n", Answer::Yes, yesNoCancel},
        {Box::YesNoCancel, "n\n", Answer::No, yesNoCancel},
        {Box::YesNoCancel, "C\n", Answer::Cancel, yesNoCancel},
        {Box::YesNoCancel, "maybe\n\nyes please\nno\n", Answer::No,
         Concat(yesNoCancel, {"Choose: yes/no/cancel", "Choose: yes/no/cancel", "Choose: yes/no/cancel"})},
        {Box::YesNo | Box::IconExclamation, "c\ny\n", Answer::Yes, Concat(yesNo, {"Choose: yes/no"})},
        {Box::YesNo, "no\n", Answer::No, yesNo},
        {Box::Ok | Box::IconStop, "o\n", Answer::Ok, ok},
        {Box::Ok, "yes\nok\n", Answer::Ok, Concat(ok, {"Choose: ok"})},
        // At the end of the input: "yes" where offered, else "ok".
        {Box::YesNoCancel, "", Answer::Yes, yesNoCancel},
        {Box::YesNo, "", Answer::Yes, yesNo},
        {Box::Ok, "", Answer::Ok, ok},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.input + " to type " + std::to_string(test.type));
        int answer = -1;
        const Lines lines = LinesOfAction(
            [&](FrontEnd& fe) { answer = fe.MessageBox("Sure?\n\nReally", "Exit", test.type); }, test.input);
        EXPECT_EQ(answer, test.expected);
        EXPECT_EQ(lines, Concat(test.lines, {"Closed: Cancel"}));
    }
}

TEST(ConsoleQuestions, ErrorDialogAnswers)
{
    struct Case {
        bool proxyBox;
        std::string input;
        bool expected;
        int prompts;
    };
    // o, ok, e and esc all answer false; p or proxy answers true only when the proxy box is shown,
    // and without it asks again. The end of the input answers false.
    const std::vector<Case> cases = {
        {false, "o\n", false, 1},    {false, "ok\n", false, 1},     {false, "e\n", false, 1},
        {false, "p\nok\n", false, 2}, {true, "proxy\n", true, 1},    {true, "P\n", true, 1},
        {true, "esc\n", false, 1},   {true, "o\n", false, 1},       {true, "x\np\n", true, 2},
        {true, "", false, 1},        {false, "", false, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.input + (test.proxyBox ? " with the proxy box" : ""));
        // Starts at the opposite of the expected value, so the check proves the dialog assigned
        // it.
        bool ticked = !test.expected;
        const Lines lines = LinesOfAction(
            [&](FrontEnd& fe) {
                ticked = fe.ShowErrorDialog({"Attention", "Error 100", "line one\nline two", test.proxyBox});
            },
            test.input);
        EXPECT_EQ(ticked, test.expected);
        const std::string choose = test.proxyBox ? "Choose: ok/proxy/escape" : "Choose: ok/escape";
        Lines expected = {"Caption: Attention", "Error: Error 100", "Details: line one / line two"};
        expected.insert(expected.end(), size_t(test.prompts), choose);
        EXPECT_EQ(lines, Concat(expected, {"Closed: Cancel"}));
    }
}

// A stored setting that is on or off; when off, the fields stay empty. It is printed without the
// password.
ProxyDialogData StoredProxy(bool on)
{
    ProxyDialogData data;
    data.text = "Enter\nyour proxy";
    data.useProxy = on;
    if (on) {
        data.host = "cache.local";
        data.port = "80";
        data.user = "bob";
        data.password = "pw";
    }
    return data;
}

TEST(ConsoleProxyDialog, AnswersFillTheData)
{
    struct Case {
        const char* name;
        bool storedOn;
        std::string input;
        bool expected;
        ProxyDialogData result;  // text unused
        int prompts;
    };
    auto with = [](bool on, std::string host, std::string port, std::string user, std::string password) {
        ProxyDialogData data;
        data.useProxy = on;
        data.host = std::move(host);
        data.port = std::move(port);
        data.user = std::move(user);
        data.password = std::move(password);
        return data;
    };
    // The answer reads "proxy HOST PORT [USER [PASSWORD]]", and the password takes the rest of the
    // line, blanks included. noproxy or n only turns useProxy off and keeps the fields; cancel and
    // the end of the input return false and leave the data.
    const std::vector<Case> cases = {
        {"all four fields", false, "proxy proxy.test 8080 alice s3cret word\n", true,
         with(true, "proxy.test", "8080", "alice", "s3cret word"), 1},
        {"host and port only", true, "p 127.0.0.1 3128\n", true, with(true, "127.0.0.1", "3128", "", ""), 1},
        {"no proxy keeps the fields", true, "noproxy\n", true, with(false, "cache.local", "80", "bob", "pw"), 1},
        {"n is no proxy", true, "n\n", true, with(false, "cache.local", "80", "bob", "pw"), 1},
        {"cancel leaves the data", true, "c\n", false, with(true, "cache.local", "80", "bob", "pw"), 1},
        {"the end of the input cancels", false, "", false, with(false, "", "", "", ""), 1},
        {"an unknown answer asks again", false, "yes\ncancel\n", false, with(false, "", "", "", ""), 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ProxyDialogData data = StoredProxy(test.storedOn);
        bool confirmed = !test.expected;
        const Lines lines =
            LinesOfAction([&](FrontEnd& fe) { confirmed = fe.ShowProxyDialog(data); }, test.input);
        EXPECT_EQ(confirmed, test.expected);
        EXPECT_EQ(data.useProxy, test.result.useProxy);
        EXPECT_EQ(data.host, test.result.host);
        EXPECT_EQ(data.port, test.result.port);
        EXPECT_EQ(data.user, test.result.user);
        EXPECT_EQ(data.password, test.result.password);
        Lines expected = {"Proxy settings: Enter / your proxy",
                          test.storedOn ? "Proxy: on cache.local 80 bob" : "Proxy: off"};
        expected.insert(expected.end(), size_t(test.prompts), "Choose: proxy/noproxy/cancel");
        EXPECT_EQ(lines, Concat(expected, {"Closed: Cancel"}));
    }
}

TEST(ConsoleProxyDialog, RefusesTooLongAndNonDigitValues)
{
    // The limits are 250 characters for the host, 10 digits for the port and 255 characters each
    // for the user and the password; values exactly at the limit are accepted.
    const std::string host250(250, 'h'), user255(255, 'u'), password255(255, 'w');
    struct Case {
        std::string answer;
        std::string refusal;  // "" when accepted
    };
    const std::vector<Case> cases = {
        {"proxy " + host250 + " 1234567890 " + user255 + " " + password255, ""},
        {"proxy " + host250 + "h 80", "Please enter no more than 250 characters."},
        {"proxy h 12345678901", "Please enter no more than 10 characters."},
        {"proxy h 80a", "Please enter only digits for the port."},
        {"proxy h -80", "Please enter only digits for the port."},
        {"proxy h 80 " + user255 + "u", "Please enter no more than 255 characters."},
        {"proxy h 80 u " + password255 + "w", "Please enter no more than 255 characters."},
        {"proxy h", "Please enter: proxy HOST PORT [USER [PASSWORD]]"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.answer.substr(0, 40));
        ProxyDialogData data = StoredProxy(true);
        data.caption = "Proxy settings";
        bool confirmed = false;
        const Lines lines = LinesOfAction([&](FrontEnd& fe) { confirmed = fe.ShowProxyDialog(data); },
                                          test.answer + "\ncancel\n");
        Lines expected = {"Proxy settings: Enter / your proxy", "Proxy: on cache.local 80 bob",
                          "Choose: proxy/noproxy/cancel"};
        if (test.refusal.empty()) {
            EXPECT_TRUE(confirmed);
            EXPECT_EQ(data.host, host250);
            EXPECT_EQ(data.port, "1234567890");
            EXPECT_EQ(data.user, user255);
            EXPECT_EQ(data.password, password255);
        } else {
            EXPECT_FALSE(confirmed);
            EXPECT_EQ(data.host, "cache.local");  // the refused entry is not kept
            EXPECT_EQ(data.password, "pw");
            // The refusal is shown as a message box and then the same choice is offered again.
            expected.push_back("Message: Haul Mark: " + test.refusal);
            expected.push_back("Choose: proxy/noproxy/cancel");
        }
        EXPECT_EQ(lines, Concat(expected, {"Closed: Cancel"}));
    }
}

TEST(ConsoleSaveAs, TakesAPathAsAFileDialogDoes)
{
    // An empty line takes the proposed path, and an existing file asks whether to replace it,
    // where no asks for a path again. A folder takes the proposed name, a path without an
    // extension gets exe, and a relative path is resolved from the current directory; cancel and
    // the end of the input return false with the path untouched.
    TempDir dir;
    WriteFileBytes(dir.File("old.exe"), "old");
    const std::string initial = dir.File("Tool Setup.exe");
    const SaveAsOptions options{initial, "exe", "EXE Files (*.exe)", "*.exe"};
    const std::string replace = "Question: Save As: " + dir.File("old.exe") + " already exists. / Do you want to replace it?";
    const std::string saveAs = "Save as: " + initial;
    struct Case {
        const char* name;
        std::string input;
        bool expected;
        std::string path;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"a new file", dir.File("new.exe") + "\n", true, dir.File("new.exe"), {saveAs}},
        {"the proposed path", "\n", true, initial, {saveAs}},
        {"an existing file, replaced", dir.File("old.exe") + "\ny\n", true, dir.File("old.exe"),
         {saveAs, replace, "Choose: yes/no"}},
        {"an existing file, kept, then another", dir.File("old.exe") + "\nno\n" + dir.File("other.exe") + "\n", true,
         dir.File("other.exe"), {saveAs, replace, "Choose: yes/no", saveAs}},
        {"a folder takes the proposed name", dir.path() + "\n", true, initial, {saveAs}},
        {"the default extension", dir.File("plain") + "\n", true, dir.File("plain.exe"), {saveAs}},
        {"relative to the current folder", "rel.exe\n", true, CurrentDirectory() + "/rel.exe", {saveAs}},
        {"cancel", "cancel\n", false, "", {saveAs}},
        {"the end of the input cancels", "", false, "", {saveAs}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string path;
        bool chosen = !test.expected;
        const Lines lines = LinesOfAction([&](FrontEnd& fe) { chosen = fe.ChooseSaveAs(options, path); }, test.input);
        EXPECT_EQ(chosen, test.expected);
        EXPECT_EQ(path, test.path);
        EXPECT_EQ(lines, Concat(test.lines, {"Closed: Cancel"}));
    }
    // Replacing only chooses the path; the old file keeps its content.
    EXPECT_EQ(ReadFileBytes(dir.File("old.exe")), "old");  // asking replaces nothing
}

TEST(ConsoleCommands, PressTypeAndTick)
{
    struct Case {
        const char* name;
        std::function<void(FrontEnd&)> setUp;
        std::string input;
        std::vector<int> commands;  // the last Cancel comes from the end of the input
        Lines lines;
        std::string target = "";
        std::vector<bool> ticks = {};  // the checkbox as each IdleOnly command finds it
    };
    // Cancel's handler here closes the window, so input after 2 or cancel is never read. Idle on
    // and idle off send an IdleOnly command each time, even when the tick is unchanged, but print
    // only changes. Commands aimed at a disabled or hidden control are ignored.
    const int main = Control::MainButton, cancel = Control::CancelButton, idle = Control::IdleOnly;
    const std::string commandsLine = "Commands: 1 or start, 2 or cancel, path P, browse P, idle on, idle off";
    auto none = [](FrontEnd&) {};
    const std::vector<Case> cases = {
        {"1, start, an empty line and the label press the button",
         [](FrontEnd& fe) { fe.SetItemText(Control::MainButton, "&Pause"); }, "1\nstart\n\n  \nPause\n",
         {main, main, main, main, main, cancel}, {"Button: Pause", kInitialLine, "Closed: Cancel"}},
        {"a disabled button ignores presses",
         [](FrontEnd& fe) {
             fe.SetItemText(Control::MainButton, "&Start");
             fe.EnableItem(Control::MainButton, false);
         },
         "1\nstart\n\n", {cancel}, {"Button: Start (disabled)", kInitialLine, "Closed: Cancel"}},
        {"2 presses Cancel", none, "2\n1\n", {cancel}, {kInitialLine, "Closed: Cancel"}},
        {"cancel presses Cancel", none, "Cancel\n1\n", {cancel}, {kInitialLine, "Closed: Cancel"}},
        {"path types into the target box", none, "path /tmp/my file.exe\n", {cancel},
         {kInitialLine, "Download to: /tmp/my file.exe", "Closed: Cancel"}, "/tmp/my file.exe"},
        {"path is refused while read-only",
         [](FrontEnd& fe) {
             fe.SetItemText(Control::Target, "/tmp/a.exe");
             fe.SetReadOnly(Control::Target, true);
         },
         "path /tmp/b.exe\n", {cancel}, {"Download to: /tmp/a.exe (read-only)", kInitialLine, "Closed: Cancel"},
         "/tmp/a.exe"},
        {"idle on and off tick the box", none, "idle on\nidle on\nidle off\n", {idle, idle, idle, cancel},
         {kInitialLine, "Idle: on", "Idle: off", "Closed: Cancel"}, "", {true, true, false}},
        {"a hidden checkbox cannot be ticked", [](FrontEnd& fe) { fe.ShowItem(Control::IdleOnly, false); },
         "idle on\n", {cancel}, {"Closed: Cancel"}},
        {"a disabled Browse cannot be pressed", [](FrontEnd& fe) { fe.EnableItem(Control::Browse, false); },
         "browse /tmp/x.exe\n", {cancel}, {kInitialLine, "Closed: Cancel"}},
        {"an unknown command lists the commands", none, "frobnicate\nidle maybe\n", {cancel},
         {kInitialLine, commandsLine, commandsLine, "Closed: Cancel"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Console console;
        FrontEnd& fe = console.frontEnd();
        FakeDialog dialog(fe);
        // setUp runs during init, so its state is part of the initial printout.
        dialog.onInit = [&] { test.setUp(fe); };
        std::string target;
        std::vector<bool> ticks;
        // Presses of the main button are recorded in commands and do nothing else.
        dialog.onCommand[main] = [] {};
        dialog.onCommand[idle] = [&] { ticks.push_back(fe.IsChecked(idle)); };
        // Records the Target text as it was when Cancel was pressed, then closes the window.
        dialog.onCommand[cancel] = [&] {
            target = fe.ItemText(Control::Target);
            fe.EndDialog(Answer::Cancel);
        };
        console.RunScripted(dialog, test.input);
        EXPECT_EQ(dialog.commands, test.commands);
        EXPECT_EQ(console.Transcript(), test.lines);
        EXPECT_EQ(target, test.target);
        EXPECT_EQ(ticks, test.ticks);
    }
}

TEST(ConsoleCommands, BrowseAnswersItsSaveAs)
{
    TempDir dir;
    const std::string initial = dir.File("Tool.exe");
    struct Case {
        const char* name;
        std::string input;
        std::string chosen;
    };
    // A path after browse answers the Save-As dialog directly; a bare browse takes the next line
    // as the answer.
    const std::vector<Case> cases = {
        {"the path after browse", "browse " + dir.File("b.exe") + "\n1\n", dir.File("b.exe")},
        {"the next line without one", "browse\n" + dir.File("c.exe") + "\n1\n", dir.File("c.exe")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Console console;
        FrontEnd& fe = console.frontEnd();
        FakeDialog dialog(fe);
        dialog.onCommand[Control::Browse] = [&] {
            std::string path;
            if (fe.ChooseSaveAs({initial, "exe", "EXE Files (*.exe)", "*.exe"}, path))
                fe.SetItemText(Control::Target, path);
        };
        dialog.onCommand[Control::MainButton] = [] {};
        console.RunScripted(dialog, test.input);
        // The line after the answer still reaches the window as a command.
        EXPECT_EQ(dialog.commands,
                  std::vector<int>({Control::Browse, Control::MainButton, Control::CancelButton}));
        EXPECT_EQ(console.Transcript(),
                  Lines({kInitialLine, "Save as: " + initial, "Download to: " + test.chosen, "Closed: Cancel"}));
    }
}

// The end of the input presses Cancel, and the question it asks is answered yes, which lets the
// handler close the window.
TEST(ConsoleEndOfInput, PressesCancelAndTakesYes)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    int answer = -1;
    dialog.onCommand[Control::CancelButton] = [&] {
        answer = fe.MessageBox("Quit?", "Cancel", Box::YesNoCancel | Box::IconQuestion);
        if (answer == Answer::Yes)
            fe.EndDialog(Answer::Cancel);
    };
    EXPECT_EQ(console.RunScripted(dialog, ""), Answer::Cancel);
    EXPECT_EQ(answer, Answer::Yes);
    EXPECT_EQ(dialog.commands, std::vector<int>{Control::CancelButton});
    EXPECT_EQ(console.Transcript(),
              Lines({kInitialLine, "Question: Cancel: Quit?", "Choose: yes/no/cancel", "Closed: Cancel"}));
}

// Cancel is disabled at init and enabled only by the inner of two posted tasks. Whether the Cancel
// command comes from the 2 or from the end of the input, it is expected once and only after that
// task has run.
TEST(ConsoleEndOfInput, WaitsForADisabledCancelToBeEnabled)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    bool cancelEnabled = false;
    dialog.onInit = [&] {
        fe.EnableItem(Control::CancelButton, false);
        // Two steps, so that Cancel is still disabled when the input ends.
        fe.PostToUi([&] {
            fe.PostToUi([&] {
                cancelEnabled = true;
                fe.EnableItem(Control::CancelButton, true);
            });
        });
    };
    dialog.onCommand[Control::CancelButton] = [&] {
        EXPECT_TRUE(cancelEnabled);
        fe.EndDialog(Answer::Cancel);
    };
    EXPECT_EQ(console.RunScripted(dialog, "2\n"), Answer::Cancel);
    EXPECT_EQ(dialog.commands, std::vector<int>{Control::CancelButton});
}

}  // namespace
}  // namespace haulmark::test
