// The program with its graphical front end on a virtual display, driven with
// the keyboard from outside. What the window shows is read from the trace
// that HAULMARK_UI_TRACE asks for, and from the windows' names.
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include "gui/XDisplay.h"
#include "support/ProgramSession.h"
#include "support/Purchase.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace haulmark::test {
namespace {

constexpr const char* kProgram = HAULMARK_PROGRAM;

constexpr const char* kMainWindow = "^Haul Mark$";
constexpr const char* kWindowClass = "KESTROVA_HM_APP";
constexpr const char* kNoConnection =
    "Error: Unable to connect to the internet. Please check your connection and try again.";
constexpr const char* kThreeWayQuestion = "Question: Cancel: Are you sure you want to cancel? /  / Click Yes to save";
constexpr const char* kTwoWayQuestion =
    "Question: Cancel: Your download is not yet complete, are you sure you want to exit?";

// A stamped copy of haulmark on a display of its own, with a settings home,
// a downloads folder, the reference transaction server and nginx.
class GuiProgram : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        for (const char* folder : {"data", "config", "common"})
            mkdir(home_.File(folder).c_str(), 0755);
        WriteFileBytes(home_.File("config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + downloads_.path() + "\"\n");
        certificate_ = MakeTestCertificate(home_.path());
        product_ = PatternBytes(3 * 1024 * 1024 + 11, 21);
        config_ = PurchaseConfiguration("Setup Tool.exe");
    }

    void TearDown() override
    {
        if (!HasFailure() || !session_)
            return;
        const std::string report = "--- trace\n" + trace_.Listing() + "--- output\n" + session_->Output();
        std::printf("What the test saw:\n%s\n", report.c_str());
    }

    // nginx serving the product slowly enough to act during the download.
    void StartServers(long bytesPerSecond)
    {
        WriteFileBytes(root_.File("Setup.exe"), product_);
        nginx_.LimitRate(bytesPerSecond);
        ASSERT_TRUE(nginx_.Start(root_.path()));
        const std::string scenario = "<Scenario><Download Id=\"" + std::string(kDownloadId) + "\"><Location URL=\"" +
                                     nginx_.Url("/Setup.exe") + "\"/></Download></Scenario>";
        ASSERT_TRUE(devserver_.Start(scenario, "", &certificate_));
        config_[22] = devserver_.HttpsUrl("/webclient.aspx");
    }

    // A transaction server address where nothing listens.
    void PointAtNothing()
    {
        config_[22] = "https://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/webclient.aspx";
    }

    // Starts a fresh copy, stamped with config_ unless that is empty.
    void Start(const std::vector<std::string>& arguments = {})
    {
        const std::string copy = CopyExecutable(kProgram, copies_.File("haulmark"));
        if (!config_.empty()) {
            WriteFileBytes(copies_.File("purchase.xml"), ConfigDocument(config_));
            const CommandResult stamped =
                RunCapturing({HAULMARK_STAMP_TOOL, "write", copy, copies_.File("purchase.xml")});
            ASSERT_EQ(stamped.status, 0) << stamped.err;
        }
        std::vector<std::string> argv{copy};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        session_ = std::make_unique<ProgramSession>();
        ASSERT_TRUE(session_->Start(argv, work_.path(), Environment(display_.name())));
    }

    // Starts a fresh stamped copy and waits for its window.
    void Launch(const std::vector<std::string>& arguments = {})
    {
        ASSERT_NO_FATAL_FAILURE(Start(arguments));
        window_ = x_->WaitForWindow(kMainWindow);
        ASSERT_FALSE(window_.empty()) << "the main window did not appear";
        ASSERT_TRUE(trace_.WaitForLine("Shown: main window"));
    }

    std::map<std::string, std::string> Environment(const std::string& display) const
    {
        return {
            {"HOME", home_.path()},
            {"XDG_DATA_HOME", home_.File("data")},
            {"XDG_CONFIG_HOME", home_.File("config")},
            {"XDG_CACHE_HOME", home_.File("cache")},
            {"HAULMARK_COMMON_APPDATA", home_.File("common")},
            {"CURL_CA_BUNDLE", certificate_.certificate},
            {"HAULMARK_UI", "gui"},
            {"HAULMARK_UI_TRACE", trace_.path()},
            {"DISPLAY", display},
            {"WAYLAND_DISPLAY", ""},
            {"NO_AT_BRIDGE", "1"},
            // The file chooser keeps its settings in memory: no session bus here.
            {"GSETTINGS_BACKEND", "memory"},
            {"http_proxy", ""},
            {"https_proxy", ""},
            {"HTTP_PROXY", ""},
            {"HTTPS_PROXY", ""},
            {"all_proxy", ""},
            {"ALL_PROXY", ""},
        };
    }

    // Presses keys in the window named by nameRegex once it is there.
    std::string KeysTo(const std::string& nameRegex, const std::vector<std::string>& keys)
    {
        const std::string window = x_->WaitForWindow(nameRegex);
        EXPECT_FALSE(window.empty()) << "no window " << nameRegex;
        if (!window.empty()) {
            EXPECT_TRUE(x_->Keys(window, keys));
        }
        return window;
    }

    // A visible window named like other, other than it, once there is one;
    // "" after a while.
    std::string WaitForAnotherWindow(const std::string& nameRegex, const std::string& other)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            for (const std::string& window : x_->WindowsNamed(nameRegex))
                if (window != other)
                    return window;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return "";
    }

    // Waits until window is the only visible one named like it.
    bool WaitUntilOnly(const std::string& nameRegex, const std::string& window)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            if (x_->WindowsNamed(nameRegex) == std::vector<std::string>{window})
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // A screenshot for the artifacts, once what was drawn last is on the screen.
    void Screenshot(const std::string& window, const std::string& name)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(x_->Screenshot(window, ArtifactPath(name))) << name;
    }

    // Answers the exit question with Yes (save and quit) and waits for the end.
    void LeaveSavingProgress()
    {
        KeysTo(kMainWindow, {"alt+c"});
        KeysTo("^Cancel$", {"alt+y"});
        EXPECT_TRUE(trace_.WaitForLine("Closed: Cancel"));
        EXPECT_EQ(session_->WaitForExit(), 1);
    }

    std::string UserSettings() const { return ReadFileBytes(home_.File("data/Kestrova/UserSettings.xml")); }

    TempDir home_, downloads_, root_, work_, copies_, traceDir_;
    TraceFile trace_{traceDir_.File("trace.txt")};
    TestCertificate certificate_;
    NginxServer nginx_;
    DevServer devserver_;
    std::map<int, std::string> config_;
    std::string product_;
    std::unique_ptr<ProgramSession> session_;
    std::string window_;
};

TEST_F(GuiProgram, OpensWithTheProductNameAndSizeUnderItsWindowClass)
{
    PointAtNothing();
    Launch();
    const std::vector<std::string> expected{
        "Caption: Haul Mark",
        "Download: Setup Tool.exe",
        "Size: 1.1 MB",
        "Download to: " + downloads_.File("Setup.exe"),
        "Status: Time remaining:",
        "Button: Start",
    };
    const std::vector<std::string> lines = trace_.Lines();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(expected.size())), expected);

    EXPECT_NE(x_->Property(window_, "WM_CLASS").find("\"KESTROVA_HM_APP\""), std::string::npos)
        << x_->Property(window_, "WM_CLASS");
    const std::vector<std::string> ofClass = x_->WindowsOfClass(kWindowClass);
    EXPECT_NE(std::find(ofClass.begin(), ofClass.end(), window_), ofClass.end());

    // Before a download the question is the two-way one. Escape there is
    // No, not Yes: the window stays.
    x_->Keys(window_, {"Escape"});
    ASSERT_FALSE(x_->WaitForWindow("^Cancel$").empty());
    ASSERT_TRUE(trace_.WaitForLine(kTwoWayQuestion));
    KeysTo("^Cancel$", {"Escape"});
    EXPECT_TRUE(x_->WaitUntilGone("^Cancel$"));
    EXPECT_FALSE(x_->WaitForWindow(kMainWindow, 1000).empty());
    for (const std::string& line : trace_.Lines())
        EXPECT_NE(line.rfind("Closed:", 0), 0u) << line;

    LeaveSavingProgress();
}

TEST_F(GuiProgram, StartDownloadsTheProductToInstall)
{
    StartServers(long(product_.size()) / 6);
    Launch();
    ASSERT_TRUE(x_->Keys(window_, {"Return"}));  // the default button: Start
    ASSERT_TRUE(trace_.WaitForLine("Button: Pause"));
    ASSERT_TRUE(trace_.WaitForLine("Status: Under a minute remaining."));
    ASSERT_TRUE(trace_.WaitForLine("Progress: "));
    Screenshot(window_, "main-window-downloading.png");

    ASSERT_TRUE(trace_.WaitForLine("Button: Install"));
    Screenshot(window_, "main-window-complete.png");
    EXPECT_EQ(ReadFileBytes(downloads_.File("Setup.exe")).size(), product_.size());

    // Progress only grows, and ends at 100, the status saying so.
    int last = -1;
    std::string lastStatus;
    for (const std::string& line : trace_.Lines()) {
        if (line.rfind("Progress: ", 0) == 0) {
            const int value = std::stoi(line.substr(10));
            EXPECT_GE(value, last) << line;
            last = value;
        } else if (line.rfind("Status: ", 0) == 0) {
            lastStatus = line;
        }
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(lastStatus, "Status: Download complete. Click 'Install' to continue.");
    EXPECT_NE(UserSettings().find("Status=\"Complete\""), std::string::npos) << UserSettings();

    LeaveSavingProgress();
}

TEST_F(GuiProgram, CancelDuringADownloadAsksTheExitQuestion)
{
    StartServers(long(product_.size()) / 20);
    Launch();
    ASSERT_TRUE(x_->Keys(window_, {"Return"}));
    ASSERT_TRUE(trace_.WaitForLine("Button: Pause"));
    ASSERT_TRUE(trace_.WaitForLine("Progress: "));

    // Escape is Cancel: the question, in a window of its own.
    x_->Keys(window_, {"Escape"});
    ASSERT_FALSE(x_->WaitForWindow("^Cancel$").empty());
    ASSERT_TRUE(trace_.WaitForLine(kThreeWayQuestion));
    // No: the download goes on.
    KeysTo("^Cancel$", {"alt+n"});
    EXPECT_TRUE(x_->WaitUntilGone("^Cancel$"));
    EXPECT_TRUE(trace_.WaitForLine("Progress: "));

    // Yes: the progress is kept for a later run.
    LeaveSavingProgress();
    EXPECT_NE(UserSettings().find("Status=\"InProgress\""), std::string::npos) << UserSettings();
    EXPECT_GT(FileSize(downloads_.File("Setup.QZR")), 0);
}

// Escape on the exit question is No, twice over: only its Cancel button
// throws the download away.
TEST_F(GuiProgram, EscapeOnTheExitQuestionContinuesTheDownload)
{
    StartServers(long(product_.size()) / 20);
    Launch();
    ASSERT_TRUE(x_->Keys(window_, {"Return"}));
    ASSERT_TRUE(trace_.WaitForLine("Button: Pause"));
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(trace_.WaitForLine("Progress: "));
        x_->Keys(window_, {"Escape"});
        ASSERT_TRUE(trace_.WaitForLine(kThreeWayQuestion));
        KeysTo("^Cancel$", {"Escape"});
        EXPECT_TRUE(x_->WaitUntilGone("^Cancel$"));
    }
    EXPECT_TRUE(trace_.WaitForLine("Progress: "));
    EXPECT_GT(FileSize(downloads_.File("Setup.QZR")), 0);
    LeaveSavingProgress();
    EXPECT_NE(UserSettings().find("Status=\"InProgress\""), std::string::npos) << UserSettings();
}

// A transaction server that never answers: the window still takes Cancel,
// which calls the start off at once, without the connection error first.
TEST_F(GuiProgram, CancelWorksWhileTheServerDoesNotAnswer)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    config_[22] = "https://127.0.0.1:" + std::to_string(silent.port()) + "/webclient.aspx";
    Launch();
    ASSERT_TRUE(x_->Keys(window_, {"Return"}));
    // Escape is Cancel; the exchange runs its full minute unless called off.
    x_->Keys(window_, {"Escape"});
    ASSERT_TRUE(trace_.WaitForLine(kTwoWayQuestion, 30000));
    for (const std::string& line : trace_.Lines())
        EXPECT_EQ(line.rfind("Error: ", 0), std::string::npos) << line;
    KeysTo("^Cancel$", {"alt+y"});
    EXPECT_TRUE(trace_.WaitForLine("Closed: Cancel"));
    EXPECT_EQ(session_->WaitForExit(), 1);
}

TEST_F(GuiProgram, UnreachableServerShowsTheErrorDialogAndTheProxyDialog)
{
    PointAtNothing();
    Launch();
    ASSERT_TRUE(x_->Keys(window_, {"Return"}));
    const std::string error = x_->WaitForWindow("^Attention$");
    ASSERT_FALSE(error.empty());
    ASSERT_TRUE(trace_.WaitForLine("Caption: Attention"));
    ASSERT_TRUE(trace_.WaitForLine(kNoConnection));
    Screenshot(error, "error-dialog.png");

    // Tick the proxy box (before OK in the Tab order), then OK.
    ASSERT_TRUE(x_->Keys(error, {"shift+Tab", "space", "Tab", "Return"}));
    const std::string proxy = x_->WaitForWindow("^Proxy settings$");
    ASSERT_FALSE(proxy.empty());
    ASSERT_TRUE(trace_.WaitForLine("Proxy settings: Please check your internet connection and click Re-try.  If"));
    ASSERT_TRUE(trace_.WaitForLine("Proxy: off"));
    Screenshot(proxy, "proxy-dialog.png");

    // "Use Proxy" has the focus. A host name one byte too long, then a port:
    // Re-try refuses the host in the program's own message box, under the
    // program's caption, and the dialog stays.
    ASSERT_TRUE(x_->Keys(proxy, {"space", "Tab"}));
    ASSERT_TRUE(x_->Type(proxy, std::string(251, 'h')));
    ASSERT_TRUE(x_->Keys(proxy, {"Tab"}));
    ASSERT_TRUE(x_->Type(proxy, "80"));
    ASSERT_TRUE(x_->Keys(proxy, {"Return"}));
    ASSERT_TRUE(trace_.WaitForLine("Message: Haul Mark: Please enter no more than 250 characters."));
    const std::string refusal = WaitForAnotherWindow(kMainWindow, window_);
    ASSERT_FALSE(refusal.empty());
    EXPECT_TRUE(x_->WindowsNamed("^Validation conflict$").empty());
    Screenshot(refusal, "proxy-refusal.png");
    ASSERT_TRUE(x_->Keys(refusal, {"Return"}));
    ASSERT_TRUE(WaitUntilOnly(kMainWindow, window_));
    ASSERT_EQ(x_->WaitForWindow("^Proxy settings$", 2000), proxy);

    // The host has the focus again, all of it selected: what is typed
    // replaces it. Then a port that takes digits only replaces the 80: Re-try
    // stores them and tries again, which fails again and opens the dialog
    // again.
    ASSERT_TRUE(x_->Type(proxy, "127.0.0.1"));
    ASSERT_TRUE(x_->Keys(proxy, {"Tab"}));
    ASSERT_TRUE(x_->Type(proxy, "1x9"));
    ASSERT_TRUE(x_->Keys(proxy, {"Return"}));
    ASSERT_TRUE(trace_.WaitForLine("Proxy settings: "));
    EXPECT_TRUE(trace_.WaitForLine("Proxy: on 127.0.0.1 19"));
    EXPECT_NE(UserSettings().find("127.0.0.1"), std::string::npos) << UserSettings();

    // Cancel there ends with the error that the download cannot start.
    KeysTo("^Proxy settings$", {"Escape"});
    EXPECT_TRUE(trace_.WaitForLine("Error: Download cannot continue."));
    KeysTo("^Attention$", {"Return"});
    EXPECT_TRUE(trace_.WaitForLine("Closed: Cancel"));
    EXPECT_EQ(session_->WaitForExit(), 1);
}

TEST_F(GuiProgram, EscapeLeavesTheErrorDialogWithoutReadingTheProxyBox)
{
    PointAtNothing();
    Launch();
    ASSERT_TRUE(x_->Keys(window_, {"Return"}));
    ASSERT_TRUE(trace_.WaitForLine(kNoConnection));
    // The box ticked, then Escape: no proxy dialog, the window closes with
    // the error that no download location came.
    KeysTo("^Attention$", {"shift+Tab", "space", "Escape"});
    ASSERT_TRUE(trace_.WaitForLine("Error: Download cannot continue."));
    KeysTo("^Attention$", {"Return"});
    EXPECT_TRUE(trace_.WaitForLine("Closed: Cancel"));
    EXPECT_EQ(session_->WaitForExit(), 1);
    for (const std::string& line : trace_.Lines())
        EXPECT_NE(line.rfind("Proxy settings:", 0), 0u) << line;
}

TEST_F(GuiProgram, ToolkitOptionsLeaveTheProgramsSwitches)
{
    // GTK takes "--class NAME"; the switch after it is still the program's.
    StartServers(long(product_.size()) / 20);
    Launch({"--class", "HaulmarkTest", "NoResume"});
    ASSERT_TRUE(x_->Keys(window_, {"Return"}));
    ASSERT_TRUE(trace_.WaitForLine("Button: Pause"));
    ASSERT_TRUE(trace_.WaitForLine("Progress: "));
    // Without resuming there is nothing to save: the two-way question.
    x_->Keys(window_, {"Escape"});
    EXPECT_TRUE(trace_.WaitForLine(kTwoWayQuestion));
    KeysTo("^Cancel$", {"alt+y"});
    EXPECT_TRUE(trace_.WaitForLine("Closed: Cancel"));
    EXPECT_EQ(session_->WaitForExit(), 1);
    EXPECT_EQ(UserSettings().find("Status=\"InProgress\""), std::string::npos) << UserSettings();
}

TEST_F(GuiProgram, BrowseChoosesTheTargetWithTheSaveAsChooser)
{
    PointAtNothing();
    Launch();
    ASSERT_TRUE(x_->Keys(window_, {"alt+b"}));
    const std::string chooser = x_->WaitForWindow("^Save As$");
    ASSERT_FALSE(chooser.empty());
    ASSERT_TRUE(trace_.WaitForLine("Save as: " + downloads_.File("Setup.exe")));
    // GTK's own size for its chooser (1096x822 here) is larger than this
    // screen: the chooser is made to fit it.
    ScreenRect screen, placed;
    ASSERT_TRUE(x_->ScreenSize(screen));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(x_->Geometry(chooser, placed) && placed.Within(screen)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(placed.Within(screen)) << placed.width << "x" << placed.height << "+" << placed.x << "+" << placed.y
                                       << " on a screen of " << screen.width << "x" << screen.height;
    // A name without an extension gets the default one.
    ASSERT_TRUE(x_->Keys(chooser, {"ctrl+a"}));
    ASSERT_TRUE(x_->Type(chooser, downloads_.File("Chosen")));
    ASSERT_TRUE(x_->Keys(chooser, {"Return"}));
    EXPECT_TRUE(trace_.WaitForLine("Download to: " + downloads_.File("Chosen.exe")));
    EXPECT_TRUE(x_->WaitUntilGone("^Save As$"));
    LeaveSavingProgress();
    EXPECT_NE(UserSettings().find("Dir=\"" + downloads_.File("Chosen.exe") + "\""), std::string::npos)
        << UserSettings();
}

TEST_F(GuiProgram, CopyWithoutAPurchaseShowsOnlyTheError)
{
    config_.clear();
    Start();
    const std::string error = x_->WaitForWindow("^Attention$");
    ASSERT_FALSE(error.empty());
    ASSERT_TRUE(trace_.WaitForLine("Error: Download cannot continue."));
    ASSERT_TRUE(trace_.WaitForLine("Details: "));
    EXPECT_NE(trace_.LastMatch().find("Reference number: QZRHM100"), std::string::npos) << trace_.LastMatch();
    EXPECT_TRUE(x_->WaitForWindow(kMainWindow, 500).empty()) << "the main window opened";
    ASSERT_TRUE(x_->Keys(error, {"Return"}));
    EXPECT_TRUE(trace_.WaitForLine("Closed: Cancel"));
    EXPECT_EQ(session_->WaitForExit(), 1);
    for (const std::string& line : trace_.Lines())
        EXPECT_NE(line.rfind("Shown:", 0), 0u) << line;
}

// Not under the fixture: no display is needed to find that there is none.
TEST(GuiProgramWithoutDisplay, FallsBackToTheTerminalWithOneLine)
{
    TempDir home, copies, work;
    const std::string copy = CopyExecutable(kProgram, copies.File("haulmark"));
    WriteFileBytes(copies.File("purchase.xml"),
                   ConfigDocument({{1, "Setup Tool.exe"}, {6, kProductKey}, {9, "1,234,567"}, {21, kDownloadId}}));
    ASSERT_EQ(RunCapturing({HAULMARK_STAMP_TOOL, "write", copy, copies.File("purchase.xml")}).status, 0);
    // A display number nothing serves.
    int unused = 4242;
    while (PathExists("/tmp/.X11-unix/X" + std::to_string(unused)))
        ++unused;
    const std::string display = ":" + std::to_string(unused);

    ProgramSession run;
    ASSERT_TRUE(run.Start({copy}, work.path(),
                          {{"HOME", home.path()},
                           {"XDG_DATA_HOME", home.File("data")},
                           {"XDG_CONFIG_HOME", home.File("config")},
                           {"HAULMARK_COMMON_APPDATA", home.File("common")},
                           {"HAULMARK_UI", "gui"},
                           {"DISPLAY", display},
                           {"WAYLAND_DISPLAY", ""}}));
    run.CloseInput();  // the terminal front end then cancels by itself
    EXPECT_TRUE(run.WaitForLine("Download: Setup Tool.exe"));
    const int status = run.WaitForExit();
    EXPECT_TRUE(status == 0 || status == 1) << status;
    const std::string output = run.Output();
    const std::string notice = "haulmark: cannot open the display " + display + "; using the terminal\n";
    const size_t at = output.find(notice);
    EXPECT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(notice, at + 1), std::string::npos) << "said twice:\n" << output;
    // Nothing else on the way: the toolkit's own complaint stays out.
    EXPECT_EQ(output.find("Gtk"), std::string::npos) << output;
    EXPECT_EQ(output.find("cannot open display"), std::string::npos) << output;
}

}  // namespace
}  // namespace haulmark::test
