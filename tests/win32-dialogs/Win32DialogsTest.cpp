// The secondary dialogs of the Windows program, opened from their templates
// under Wine and driven by keyboard messages, as a person would.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "ui/win32/Win32Dialogs.h"
#include "win32-dialogs/DialogDriver.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace haulmark::test {
namespace {

using win32::PleaseWaitWindow;
using win32::RunErrorDialog;
using win32::RunProxyDialog;
using win32::RunSaveAs;

// The text handed to the proxy dialog, which the dialog shows and writes into the trace.
constexpr const char* kProxyText =
    "Please check your internet connection and click Re-try.  If you are behind a proxy server, you may need to "
    "configure your proxy settings.";

// Read as bytes: the trace is read on Linux too, where "\r\n" would leave a
// "\r" at the end of every line.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string ItemText(HWND dialog, int id) { return WindowTextOf(GetDlgItem(dialog, id)); }

// True when the static's text, wrapped as the static wraps it in its own
// font, needs no more room than the control has.
bool TextFits(HWND control)
{
    RECT box;
    GetClientRect(control, &box);
    // With DT_CALCRECT, DrawText keeps the left and top and grows bottom, or right when a word
    // cannot break, to the size the wrapped text needs. It draws nothing, so comparing with the
    // client box tells whether the static would clip.
    RECT needed = box;
    const std::string text = WindowTextOf(control);
    HDC dc = GetDC(control);
    // The text is measured in the control's own font, because a fresh DC holds the system font and
    // would give other sizes.
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(control, WM_GETFONT, 0, 0)));
    DrawTextA(dc, text.c_str(), int(text.size()), &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    // The old font goes back into the DC before the DC is released.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return needed.right <= box.right && needed.bottom <= box.bottom;
}

// Windows under Wine need an X display; the trace goes to a file of the test.
class Win32Dialogs : public testing::Test {
protected:
    // Without an X display the test is reported as skipped, not failed.
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "No X display (DISPLAY is unset): Wine cannot open the dialogs. "
                            "Run under Xvfb, e.g. Xvfb :78 & DISPLAY=:78 ctest ...";
    }

    std::vector<std::string> Trace() const { return ReadLines(trace_); }

    TempDir dir_;
    // Members initialise in declaration order: dir_, then trace_ inside it, then traceEnv_, which
    // hands that path to the program under HAULMARK_UI_TRACE so that Trace() can read back what
    // the dialogs logged.
    std::string trace_ = dir_.File("trace.txt");
    ScopedEnv traceEnv_{"HAULMARK_UI_TRACE", trace_};
};

// ---- Resources --------------------------------------------------------------

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR languages)
{
    // Enumeration callback: it adds each language the resource exists in to the set, and returns
    // TRUE to go on.
    reinterpret_cast<std::set<WORD>*>(languages)->insert(language);
    return TRUE;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names)
{
    // Only numeric resource names are collected; a string name is no block number.
    if (IS_INTRESOURCE(name))
        reinterpret_cast<std::set<unsigned>*>(names)->insert(unsigned(reinterpret_cast<ULONG_PTR>(name)));
    return TRUE;
}

TEST(Win32DialogResources, TemplatesAreCanadianEnglishAndLeaveTheStampedStringBlocksAlone)
{
    const HMODULE program = GetModuleHandleA(nullptr);
    // Each of these dialog templates must exist in the single language 0x1009 and in no other.
    for (int id : {133, 136, 1089}) {
        std::set<WORD> languages;
        EnumResourceLanguagesA(program, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(id), CollectLanguage,
                               LONG_PTR(&languages));
        EXPECT_EQ(languages, std::set<WORD>{0x1009}) << "template " << id;
    }
    // String blocks 1 to 31 (ids 0 to 495) hold each copy's configuration.
    std::set<unsigned> blocks;
    // String tables come in blocks of 16, where block n holds ids (n-1)*16 to n*16-1. Block 31
    // thus ends at id 495 and block 32 starts at 496, so every block found must be 32 or above.
    EnumResourceNamesA(program, MAKEINTRESOURCEA(6) /* RT_STRING */, CollectName, LONG_PTR(&blocks));
    for (unsigned block : blocks)
        EXPECT_GE(block, 32u);
}

// ---- The error dialog -------------------------------------------------------

ErrorReport NoConnectionReport(bool showProxyBox)
{
    ErrorReport report;
    report.caption = "Attention";
    report.headline = "Unable to connect to the internet. Please check your connection and try again.";
    // The leading newline shows up in the trace as an empty first line (see the Details line
    // below).
    report.body = "\nIf this does not resolve the problem please contact Smith & Sons customer support for "
                  "assistance.\nEmail: help@example.com";
    report.showProxyBox = showProxyBox;
    return report;
}

TEST_F(Win32Dialogs, ErrorDialogControlsSitWhereTheTemplatePlacesThem)
{
    struct Placed {
        int id;
        RECT units;  // x, y, width, height in dialog units
    };
    // Each RECT holds x, y, width and height rather than edges. MapDialogRect converts every field
    // with the same unit scaling, so right and bottom come out as the width and height in pixels.
    const Placed controls[] = {
        {1, {112, 96, 50, 14}},   {1122, {45, 12, 223, 17}}, {1123, {45, 30, 223, 44}},
        {1124, {10, 12, 20, 20}}, {1015, {44, 80, 200, 10}}, {1125, {10, 96, 56, 8}},
    };
    const ErrorReport report = NoConnectionReport(true);
    // One Do step reads the layout while the dialog is up, then Escape closes it so that
    // RunErrorDialog returns.
    DialogDriver driver({Do([&](HWND dialog) {
                             for (const Placed& control : controls) {
                                 SCOPED_TRACE(control.id);
                                 HWND item = GetDlgItem(dialog, control.id);
                                 ASSERT_NE(item, nullptr);
                                 // Each value maps on its own, as the dialog manager places them.
                                 RECT expected = control.units;
                                 MapDialogRect(dialog, &expected);
                                 RECT placed;
                                 GetWindowRect(item, &placed);
                                 // Both corners are converted from screen coordinates to the
                                 // dialog's client coordinates.
                                 MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
                                 EXPECT_EQ(placed.left, expected.left);
                                 EXPECT_EQ(placed.top, expected.top);
                                 // An icon static takes the size of its icon.
                                 if (control.id == 1124)
                                     continue;
                                 EXPECT_EQ(placed.right - placed.left, expected.right);
                                 EXPECT_EQ(placed.bottom - placed.top, expected.bottom);
                             }
                         }),
                         Key(VK_ESCAPE)});
    // Null owner. The driver's timer runs the steps from inside this modal call.
    RunErrorDialog(nullptr, report);
    EXPECT_TRUE(driver.Finished());
}

TEST_F(Win32Dialogs, ErrorDialogShowsTheReportWithTheStopIcon)
{
    const ErrorReport report = NoConnectionReport(true);
    std::string caption, headline, body, proxyBox;
    // Each flag starts opposite to the value the test expects, so a Do step that never ran cannot
    // pass the checks below.
    bool iconSet = false, moreInformationShown = true, proxyBoxShown = false;
    DialogDriver driver({Do([&](HWND dialog) {
                             caption = WindowTextOf(dialog);
                             headline = ItemText(dialog, 1122);
                             body = ItemText(dialog, 1123);
                             proxyBox = ItemText(dialog, 1015);
                             iconSet = SendDlgItemMessageA(dialog, 1124, STM_GETICON, 0, 0) != 0;
                             moreInformationShown = IsWindowVisible(GetDlgItem(dialog, 1125));
                             proxyBoxShown = IsWindowVisible(GetDlgItem(dialog, 1015));
                             for (int id : {1122, 1123})
                                 EXPECT_TRUE(TextFits(GetDlgItem(dialog, id))) << id;
                         }),
                         Key(VK_RETURN)});
    // Return presses OK with the proxy box left unticked, so the dialog yields false.
    EXPECT_FALSE(RunErrorDialog(nullptr, report));
    ASSERT_TRUE(driver.Finished());
    EXPECT_EQ(caption, "Attention");
    EXPECT_EQ(headline, report.headline);
    EXPECT_EQ(body, report.body);
    EXPECT_EQ(proxyBox, "I have a proxy server and need to configure my settings.");
    EXPECT_TRUE(iconSet);
    EXPECT_FALSE(moreInformationShown);
    EXPECT_TRUE(proxyBoxShown);
    // The trace joins the body's lines with " / ". The body starts with a newline, so the Details
    // line shows an empty first part and two spaces.
    EXPECT_EQ(Trace(), (std::vector<std::string>{
                           "Caption: Attention",
                           "Error: " + report.headline,
                           "Details:  / If this does not resolve the problem please contact Smith & Sons customer "
                           "support for assistance. / Email: help@example.com"}));
}

TEST_F(Win32Dialogs, OnlyOkReadsTheProxyBoxAndOnlyWhenItIsOffered)
{
    // Tab goes from OK, which has the focus, to the box and Space ticks it.
    const Step forceTick = Do([](HWND dialog) { CheckDlgButton(dialog, 1015, BST_CHECKED); });
    struct Case {
        const char* name;
        bool offered;
        std::vector<Step> steps;
        bool ticked;
    } cases[] = {
        {"ticked, then Return", true, {Key(VK_TAB), Key(VK_SPACE), Key(VK_RETURN)}, true},
        {"ticked, then OK clicked", true, {Key(VK_TAB), Key(VK_SPACE), Click(IDOK)}, true},
        {"ticked twice, then Return", true, {Key(VK_TAB), Key(VK_SPACE), Key(VK_SPACE), Key(VK_RETURN)}, false},
        {"not ticked", true, {Key(VK_RETURN)}, false},
        {"ticked, then Escape", true, {Key(VK_TAB), Key(VK_SPACE), Key(VK_ESCAPE)}, false},
        {"ticked, then the close box", true, {Key(VK_TAB), Key(VK_SPACE), CloseBox()}, false},
        {"not offered, ticked behind its back", false, {forceTick, Key(VK_RETURN)}, false},
    };
    // Each case's steps are moved into its driver, so the cases are walked by non-const reference
    // and each can run only once.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDriver driver(std::move(c.steps));
        EXPECT_EQ(RunErrorDialog(nullptr, NoConnectionReport(c.offered)), c.ticked);
        EXPECT_TRUE(driver.Finished());
    }
}

// ---- The proxy dialog -------------------------------------------------------

constexpr int kHost = 1002, kPort = 1007, kUser = 1115, kPassword = 1119, kUseProxy = 1113;
// Each edit box is followed by its label, so the even indices are the four fields: host, port,
// user, password.
constexpr int kFieldsAndLabels[] = {kHost, 1116, kPort, 1117, kUser, 1118, kPassword, 1120};

ProxyDialogData StoredProxy(bool useProxy, const std::string& host = "", const std::string& port = "",
                            const std::string& user = "", const std::string& password = "")
{
    ProxyDialogData data;
    data.text = kProxyText;
    data.useProxy = useProxy;
    data.host = host;
    data.port = port;
    data.user = user;
    data.password = password;
    return data;
}

TEST_F(Win32Dialogs, ProxyDialogOpensWithTheStoredValues)
{
    struct Case {
        const char* name;
        ProxyDialogData data;
        const char* proxyLine;
    } cases[] = {
        {"no proxy", StoredProxy(false), "Proxy: off"},
        {"host only", StoredProxy(true, "proxy.example"), "Proxy: on proxy.example "},
        {"all of it", StoredProxy(true, "proxy.example", "3128", "alice", "secret"),
         "Proxy: on proxy.example 3128 alice"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no trace file; remove's failure when the file is missing does not
        // matter.
        std::remove(trace_.c_str());
        std::string caption, text, fields[4];
        // ticked starts opposite to the stored choice so that it only matches if the Do step ran.
        bool ticked = !c.data.useProxy, enabled[8] = {}, hasFocus = false;
        DialogDriver driver({Do([&](HWND dialog) {
                                 caption = WindowTextOf(dialog);
                                 text = ItemText(dialog, 1111);
                                 ticked = IsDlgButtonChecked(dialog, kUseProxy) == BST_CHECKED;
                                 // The Use Proxy box must have the initial focus, so Space at once
                                 // toggles it.
                                 hasFocus = GetFocus() == GetDlgItem(dialog, kUseProxy);
                                 for (int at = 0; at < 8; ++at)
                                     enabled[at] = IsWindowEnabled(GetDlgItem(dialog, kFieldsAndLabels[at]));
                                 for (int at = 0; at < 4; ++at)
                                     fields[at] = ItemText(dialog, kFieldsAndLabels[2 * at]);
                             }),
                             Key(VK_ESCAPE)});
        ProxyDialogData data = c.data;
        EXPECT_FALSE(RunProxyDialog(nullptr, data));
        ASSERT_TRUE(driver.Finished());
        EXPECT_EQ(caption, "Proxy settings");
        EXPECT_EQ(text, kProxyText);
        EXPECT_EQ(ticked, c.data.useProxy);
        EXPECT_TRUE(hasFocus);
        // Fields and labels are enabled exactly when the stored choice is to use a proxy.
        for (bool on : enabled)
            EXPECT_EQ(on, c.data.useProxy);
        EXPECT_EQ(fields[0], c.data.host);
        EXPECT_EQ(fields[1], c.data.port);
        EXPECT_EQ(fields[2], c.data.user);
        EXPECT_EQ(fields[3], c.data.password);
        // The password never appears in the trace line, as the "all of it" case shows.
        EXPECT_EQ(Trace(), (std::vector<std::string>{std::string("Proxy settings: ") + kProxyText, c.proxyLine}));
    }
}

TEST_F(Win32Dialogs, ProxyDialogLabelsAreTheTemplates)
{
    const std::pair<int, const char*> labels[] = {
        {1112, "Proxy Settings"}, {kUseProxy, "Use Proxy"}, {1116, "Proxy:"},      {1117, "Proxy Port: "},
        {1118, "User Name: "},    {1120, "Password: "},     {IDOK, "Re-try"},     {IDCANCEL, "Cancel"},
    };
    LONG portStyle = 0, passwordStyle = 0;
    std::vector<std::string> shown;
    DialogDriver driver({Do([&](HWND dialog) {
                             for (const auto& label : labels)
                                 shown.push_back(ItemText(dialog, label.first));
                             for (int id : {1111, 1116, 1117, 1118, 1120})
                                 EXPECT_TRUE(TextFits(GetDlgItem(dialog, id))) << id;
                             portStyle = GetWindowLongA(GetDlgItem(dialog, kPort), GWL_STYLE);
                             passwordStyle = GetWindowLongA(GetDlgItem(dialog, kPassword), GWL_STYLE);
                         }),
                         Key(VK_ESCAPE)});
    ProxyDialogData data = StoredProxy(false);
    RunProxyDialog(nullptr, data);
    ASSERT_TRUE(driver.Finished());
    // A Do step that never ran would leave shown empty, and the size check stops the test before
    // the loop.
    ASSERT_EQ(shown.size(), std::size(labels));
    for (size_t at = 0; at < shown.size(); ++at)
        EXPECT_EQ(shown[at], labels[at].second);
    // ES_NUMBER makes the port box drop typed non-digits; ES_PASSWORD hides the password's
    // characters.
    EXPECT_TRUE(portStyle & ES_NUMBER);
    EXPECT_TRUE(passwordStyle & ES_PASSWORD);
}

TEST_F(Win32Dialogs, ProxyDialogTakesWhatIsTypedWithReTry)
{
    // Space ticks "Use Proxy" and enables the fields; Tab walks them; the port
    // box takes digits only.
    DialogDriver driver({Key(VK_SPACE), Key(VK_TAB), Type("proxy.example"), Key(VK_TAB), Type("3x1a28"),
                         Key(VK_TAB), Type("alice"), Key(VK_TAB), Type("s3cret pass"), Key(VK_RETURN)});
    ProxyDialogData data = StoredProxy(false);
    ASSERT_TRUE(RunProxyDialog(nullptr, data));
    ASSERT_TRUE(driver.Finished());
    EXPECT_TRUE(data.useProxy);
    EXPECT_EQ(data.host, "proxy.example");
    EXPECT_EQ(data.port, "3128");
    EXPECT_EQ(data.user, "alice");
    EXPECT_EQ(data.password, "s3cret pass");
}

TEST_F(Win32Dialogs, ProxyDialogCancelAndUntickedRetry)
{
    const ProxyDialogData stored = StoredProxy(true, "proxy.example", "3128", "alice", "secret");
    ProxyDialogData overLong = stored;
    overLong.host = std::string(300, 'h');  // kept by a disabled field, so never checked
    struct Case {
        const char* name;
        ProxyDialogData data;
        std::vector<Step> steps;
        bool retried;
    } cases[] = {
        {"Escape", stored, {Key(VK_TAB), Type("other"), Key(VK_ESCAPE)}, false},
        {"Cancel", stored, {Click(IDCANCEL)}, false},
        {"the close box", stored, {CloseBox()}, false},
        {"unticked, Re-try", stored, {Key(VK_SPACE), Key(VK_RETURN)}, true},
        {"unticked over-long host, Re-try", overLong, {Key(VK_SPACE), Click(IDOK)}, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyDialogData data = c.data;
        DialogDriver driver(std::move(c.steps));
        // Only the two unticked Re-try cases return true. The others close the dialog without
        // taking anything.
        EXPECT_EQ(RunProxyDialog(nullptr, data), c.retried);
        EXPECT_TRUE(driver.Finished());
        // Unticked, only the choice changes: the fields were not read.
        EXPECT_EQ(data.useProxy, !c.retried);
        EXPECT_EQ(data.host, c.data.host);
        EXPECT_EQ(data.port, c.data.port);
        EXPECT_EQ(data.user, c.data.user);
        EXPECT_EQ(data.password, c.data.password);
    }
}

TEST_F(Win32Dialogs, ProxyDialogRefusesFieldsThatDoNotFitAndStaysOpen)
{
    struct Case {
        int field;
        std::string refused;
        std::string refusal;
        std::string accepted;  // at the limit
    } cases[] = {
        {kHost, std::string(251, 'h'), "Please enter no more than 250 characters.", std::string(250, 'h')},
        {kPort, std::string(11, '8'), "Please enter no more than 10 characters.", std::string(10, '8')},
        {kPort, "80a", "Please enter only digits for the port.", "80"},  // pasted: the box stops typed letters only
        {kUser, std::string(256, 'u'), "Please enter no more than 255 characters.", std::string(255, 'u')},
        {kPassword, std::string(256, 'p'), "Please enter no more than 255 characters.", std::string(255, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal + " " + std::to_string(c.field));
        std::remove(trace_.c_str());
        std::string boxCaption, boxText;
        bool focused = false;
        // The start begins above the end, so the values only pass if EM_GETSEL filled them.
        DWORD selectionStart = 1, selectionEnd = 0;
        DialogDriver driver({
            Do([&](HWND dialog) {
                // Text set this way does not pass through the keyboard checks. That is how "80a"
                // reaches the port box, as a paste would.
                SetDlgItemTextA(dialog, kHost, "proxy.example");
                SetDlgItemTextA(dialog, kPort, "3128");
                SetDlgItemTextA(dialog, kUser, "alice");
                SetDlgItemTextA(dialog, kPassword, "secret");
                // The field under test is then overwritten with the text that must be refused.
                SetDlgItemTextA(dialog, c.field, c.refused.c_str());
            }),
            Key(VK_RETURN),
            WaitFor("Haul Mark"),
            Do([&](HWND box) {
                boxCaption = WindowTextOf(box);
                boxText = ItemText(box, 0xFFFF);  // the message box's text
            }),
            Key(VK_RETURN),
            WaitFor("Proxy settings"),
            Do([&](HWND dialog) {
                // The refused field must have the focus with all its text selected, so typing
                // replaces it: start 0 and end at its length, 251 for the host case.
                focused = GetFocus() == GetDlgItem(dialog, c.field);
                SendDlgItemMessageA(dialog, c.field, EM_GETSEL, WPARAM(&selectionStart), LPARAM(&selectionEnd));
            }),
            Type(c.accepted),  // over the selection
            Key(VK_RETURN),
        });
        ProxyDialogData data = StoredProxy(true, "stored.example", "1", "bob", "old");
        // The second Re-try, with the field at its limit, is accepted.
        ASSERT_TRUE(RunProxyDialog(nullptr, data));
        ASSERT_TRUE(driver.Finished()) << driver.StepsTaken();
        EXPECT_EQ(boxCaption, "Haul Mark");
        EXPECT_EQ(boxText, c.refusal);
        EXPECT_TRUE(focused);
        EXPECT_EQ(selectionStart, 0u);
        EXPECT_EQ(selectionEnd, c.refused.size());
        // Only the field under test takes its accepted value. The others keep the values set in
        // the first step, not the stored ones.
        const std::string* taken[] = {&data.host, &data.port, &data.user, &data.password};
        const int fields[] = {kHost, kPort, kUser, kPassword};
        const char* others[] = {"proxy.example", "3128", "alice", "secret"};
        for (int at = 0; at < 4; ++at)
            EXPECT_EQ(*taken[at], fields[at] == c.field ? c.accepted : others[at]);
        const std::vector<std::string> trace = Trace();
        // Exactly one refusal is traced, one message box for the one refused Re-try.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "Message: Haul Mark: " + c.refusal), 1);
    }
}

// ---- Save-As ----------------------------------------------------------------

// The file name box of the system's Save-As dialog.
HWND FileNameBox(HWND dialog)
{
    // The dialog has one or the other of these file name controls; the first one found is used.
    for (int id : {0x480 /* edt1 */, 0x47c /* cmb13 */})
        if (HWND box = GetDlgItem(dialog, id))
            return box;
    return nullptr;
}

Step SetFileName(const std::string& name)
{
    return Do([name](HWND dialog) { SetWindowTextA(FileNameBox(dialog), name.c_str()); });
}

TEST_F(Win32Dialogs, SaveAsOpensInTheTargetsFolderAndAsksBeforeReplacing)
{
    const std::string folder = dir_.File("Downloads");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string existing = folder + "\\Kept.exe";
    WriteFileBytes(existing, "kept");
    SaveAsOptions options;
    // The dialog opens in this folder with Setup.exe as the name.
    options.initialPath = folder + "\\Setup.exe";
    options.defaultExtension = "exe";
    options.filterName = "EXE Files (*.exe)";
    options.filterPattern = "*.exe";

    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool chosen;
        std::string path;
    } cases[] = {
        {"the name it opens with", {WaitFor("Save As"), Key(VK_RETURN)}, true, options.initialPath},
        {"a name without extension", {WaitFor("Save As"), SetFileName("Chosen"), Key(VK_RETURN)}, true,
         folder + "\\Chosen.exe"},
        {"an existing file, replaced",
         {WaitFor("Save As"), SetFileName("Kept"), Key(VK_RETURN), WaitForButton(IDYES), Click(IDYES)},
         true, existing},
        {"an existing file, not replaced, then another name",
         {WaitFor("Save As"), SetFileName("Kept.exe"), Key(VK_RETURN),
          WaitForButton(IDNO), Click(IDNO), WaitForButton(IDOK),
          SetFileName("Other.exe"), Key(VK_RETURN)},
         true, folder + "\\Other.exe"},
        {"Escape", {WaitFor("Save As"), Key(VK_ESCAPE)}, false, "unchanged"},
    };
    // The folder before the first case, compared after each case: the Save-As call must leave the
    // current directory where it was.
    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, before);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(trace_.c_str());
        std::string path = "unchanged";
        DialogDriver driver(std::move(c.steps));
        EXPECT_EQ(RunSaveAs(nullptr, options, path), c.chosen);
        EXPECT_TRUE(driver.Finished()) << driver.StepsTaken();
        EXPECT_EQ(path, c.path);
        // Only the starting path is traced, whatever name is finally chosen.
        EXPECT_EQ(Trace(), std::vector<std::string>{"Save as: " + options.initialPath});
        char after[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, after);
        EXPECT_STREQ(after, before);
    }
    // Choosing to replace only picks the path; the existing file's bytes stay as they were.
    EXPECT_EQ(ReadFileBytes(existing), "kept");
}

// ---- "Please wait ..." ------------------------------------------------------

TEST_F(Win32Dialogs, PleaseWaitIsShownOnTopAndCentredWhileItLives)
{
    HWND window = nullptr;
    {
        // The window lives as long as this object; its end at the close of the block must destroy
        // it.
        PleaseWaitWindow wait(nullptr);
        window = wait.Handle();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(WindowTextOf(window), "Please wait ...");
        EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
        RECT placed;
        GetWindowRect(window, &placed);
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT& area = monitor.rcWork;
        // The window's centre must lie within 2 pixels of the work area's centre, which allows for
        // integer halving.
        EXPECT_NEAR((placed.left + placed.right) / 2, (area.left + area.right) / 2, 2);
        EXPECT_NEAR((placed.top + placed.bottom) / 2, (area.top + area.bottom) / 2, 2);
        std::vector<std::string> texts;
        // Walks the child windows in z-order, checking that each one's text fits.
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            texts.push_back(WindowTextOf(child));
            EXPECT_TRUE(TextFits(child)) << texts.back();
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"Please wait while Windows Vista checks your download.",
                                                   "This may take several minutes."}));
        // Nothing of it takes input: no control the keyboard could reach.
        EXPECT_EQ(GetNextDlgTabItem(window, nullptr, FALSE), nullptr);
    }
    // Once the object is gone, the handle no longer names a window.
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace haulmark::test
