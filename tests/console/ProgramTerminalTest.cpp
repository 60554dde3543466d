// The buyer's program on a pseudo-terminal: a stamped copy downloads a
// product from nginx through the reference transaction server while the
// test reads the screen, and the keys are typed on the terminal itself.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "console/TerminalHarness.h"
#include "support/Purchase.h"
#include "support/ServerProcess.h"

namespace haulmark::test {
namespace {

constexpr const char* kComplete = "Status: Download complete. Click 'Install' to continue.";
// The product's name as the seller typed it, with a line break and a try at the window title.
const std::string kProductName = "Setup \x1b]0;owned\x07Tool\n2.0";
const std::string kProductNameShown = "Setup \\x1b]0;owned\\x07Tool / 2.0";

// The product's size, the one the purchase announces (1.1 MB), and nginx's
// rate: a download of a few seconds.
constexpr size_t kProductBytes = 1234567;
constexpr long kBytesPerSecond = 320 * 1024;

// Waits for the program to end; its exit status, or -1 (it is killed) after the guard.
int ExitStatus(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::function<bool(const VirtualScreen&)> HasRow(const std::string& row)
{
    return [row](const VirtualScreen& screen) {
        const std::vector<std::string> rows = screen.Rows();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
}

// The percents the progress line was drawn with, in the order drawn.
std::vector<int> DrawnPercents(const std::string& bytes)
{
    std::vector<int> percents;
    const std::string draw = "\r\033[K[";
    for (size_t at = bytes.find(draw); at != std::string::npos; at = bytes.find(draw, at + 1)) {
        const size_t close = bytes.find(']', at);
        if (close != std::string::npos && close + 5 <= bytes.size())
            percents.push_back(std::atoi(bytes.substr(close + 1, 4).c_str()));
    }
    return percents;
}

TEST(ProgramOnATerminal, DownloadsWithOneProgressLineAndTakesKeysFromTheTerminal)
{
    TempDir home, downloads, root, copies;
    for (const char* folder : {"data", "config", "common"})
        ::mkdir(home.File(folder).c_str(), 0755);
    WriteFileBytes(home.File("config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + downloads.path() + "\"\n");
    const TestCertificate certificate = MakeTestCertificate(home.path());
    const std::string product = PatternBytes(kProductBytes);
    WriteFileBytes(root.File("Setup.exe"), product);
    NginxServer nginx;
    nginx.LimitRate(kBytesPerSecond);
    ASSERT_TRUE(nginx.Start(root.path()));
    DevServer devserver;
    ASSERT_TRUE(devserver.Start("<Scenario><Download Id=\"" + std::string(kDownloadId) + "\"><Location URL=\"" +
                                    nginx.Url("/Setup.exe") + "\"/></Download></Scenario>",
                                "", &certificate));
    std::map<int, std::string> config = PurchaseConfiguration(kProductName);
    config[22] = devserver.HttpsUrl("/webclient.aspx");
    const std::string program = CopyExecutable(HAULMARK_PROGRAM, copies.File("haulmark"));
    WriteFileBytes(copies.File("config.xml"), ConfigDocument(config));
    ASSERT_EQ(RunCapturing({HAULMARK_STAMP_TOOL, "write", program, copies.File("config.xml")}).status, 0);

    constexpr unsigned short kColumns = 100;
    PseudoTerminal terminal(kColumns);
    const pid_t pid = terminal.Spawn({program}, copies.path(),
                                     {{"HOME", home.path()},
                                      {"XDG_DATA_HOME", home.File("data")},
                                      {"XDG_CONFIG_HOME", home.File("config")},
                                      {"HAULMARK_COMMON_APPDATA", home.File("common")},
                                      {"CURL_CA_BUNDLE", certificate.certificate},
                                      {"HAULMARK_UI", "console"},
                                      {"TERM", "xterm-256color"},
                                      {"DISPLAY", ""},
                                      {"WAYLAND_DISPLAY", ""},
                                      {"http_proxy", ""},
                                      {"https_proxy", ""}});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(terminal.WaitUntil(HasRow("Button: Start"), "the Start button"));
    ASSERT_TRUE(terminal.WaitUntil(HasRow("Idle: off"), "the window's last line"));
    terminal.Type("1\r");  // Enter, as a keyboard sends it
    EXPECT_TRUE(terminal.WaitUntil(HasRow(kComplete), "the download complete"));
    EXPECT_TRUE(terminal.WaitUntil(HasRow("Button: Install"), "the Install button"));
    terminal.Type("2\r");
    ASSERT_TRUE(terminal.WaitUntil(HasRow("Choose: yes/no/cancel"), "the exit question"));
    terminal.Type("y\r");
    EXPECT_TRUE(terminal.WaitUntil(HasRow("Closed: Cancel"), "the window closed"));
    EXPECT_EQ(ExitStatus(pid), 1);
    terminal.Close();

    EXPECT_EQ(ReadFileBytes(downloads.File("Setup.exe")).size(), product.size());
    const VirtualScreen screen = terminal.Screen();
    const std::vector<std::string> rows = screen.Rows();
    EXPECT_TRUE(screen.Faults().empty()) << ScreenText(screen);
    // Long lines above may wrap; a progress line never does.
    for (const std::string& wrapped : screen.Wrapped())
        EXPECT_NE(wrapped[0], '[') << ScreenText(screen);
    // The window's lines above, the product's name made harmless. A key
    // typed with no progress line shown stays on its row; one typed after the
    // progress line is taken back with the line's row; an answer to a
    // question is typed on a row of its own. The last progress line is kept
    // at the close.
    const auto row = [&](const std::string& text) { return std::find(rows.begin(), rows.end(), text); };
    const auto after = [&](const std::string& text, size_t count) {
        return row(text) + ptrdiff_t(count) < rows.end() ? std::vector<std::string>(row(text) + 1, row(text) + 1 + ptrdiff_t(count))
                                        : std::vector<std::string>();
    };
    EXPECT_NE(row("Download: " + kProductNameShown), rows.end()) << ScreenText(screen);
    EXPECT_EQ(after("Idle: off", 2), std::vector<std::string>({"1", "Button: Pause"})) << ScreenText(screen);
    EXPECT_LT(row("Button: Pause"), row(kComplete)) << ScreenText(screen);
    EXPECT_LT(row(kComplete), row("Button: Install")) << ScreenText(screen);
    EXPECT_EQ(after("Button: Install", 1).at(0).rfind("Question: Cancel: ", 0), 0u) << ScreenText(screen);
    const std::string lastLine =
        "[========================] 100%  1.1 MB  Download complete. Click 'Install' to continue.";
    EXPECT_EQ(std::vector<std::string>(row("Choose: yes/no/cancel") + 1, rows.end()),
              std::vector<std::string>({"y", lastLine, "Closed: Cancel", ""}))
        << ScreenText(screen);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& text) { return text[0] == '['; }), 1)
        << ScreenText(screen);
    for (const std::string& text : rows)
        EXPECT_EQ(text.find("remaining"), std::string::npos) << text;  // the time remaining stays in its line
    // The download was drawn in place as it went, rising.
    const std::vector<int> percents = DrawnPercents(terminal.Bytes());
    EXPECT_GE(std::set<int>(percents.begin(), percents.end()).size(), 3u) << terminal.Bytes();
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << terminal.Bytes();
}

}  // namespace
}  // namespace haulmark::test
