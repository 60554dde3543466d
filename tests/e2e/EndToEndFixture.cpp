/*
 * Builds the end-to-end fixture that runs the program against local servers. SetUp makes a private
 * home and points this process's own settings variables at it, so the settings stores read what
 * the program wrote. It also names downloads_ as the download folder, serves the demo installer
 * and loads a purchase configuration. Tests start nginx and then the HTTPS transaction server, and
 * Launch stamped copies of the program, each in its own folder. They drive each copy through a
 * ProgramSession by sending lines and waiting for printed ones, under one shared hang guard. On
 * failure, TearDown prints every run's output and nginx's request log, then drops the run before
 * putting the environment back.
 */
#include "e2e/EndToEndFixture.h"

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include "config/EmbeddedConfig.h"
#include "config/UserSettingsStore.h"

namespace haulmark::test {

namespace {

using Clock = std::chrono::steady_clock;

// Deadlines only keep a hung program from hanging the suite; a healthy run
// under AddressSanitizer stays far below them.
constexpr std::chrono::seconds kHangGuard{60};

// Puts "  | " before the first line and after each newline, so program output stands apart in a
// report; "a\nb" becomes "  | a\n  | b".
std::string Indented(const std::string& text)
{
    std::string out = "  | ";
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += "  | ";
    }
    return out;
}

}  // namespace

void EndToEnd::SetUp()
{
    const std::string data = home_.File("data"), config = home_.File("config"), common = home_.File("common");
    for (const std::string& folder : {data, config, common})
        mkdir(folder.c_str(), 0755);
    // user-dirs.dirs names downloads_ as the download folder, which is where ProductPath,
    // PartialPath and InstallerMarker look.
    WriteFileBytes(home_.File("config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + downloads_.path() + "\"\n");
    // Each ScopedEnv keeps the variable's previous value until it is destroyed in TearDown; this
    // process shares the program's folders so that Setting and UserSettingsText see its writes.
    for (const auto& [name, value] : std::map<std::string, std::string>{{"HOME", home_.path()},
                                                                         {"XDG_DATA_HOME", data},
                                                                         {"XDG_CONFIG_HOME", config},
                                                                         {"HAULMARK_COMMON_APPDATA", common}})
        savedEnvironment_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value));
    // The same certificate serves devserver_ and becomes CURL_CA_BUNDLE for the program, so its
    // HTTPS requests verify.
    certificate_ = MakeTestCertificate(home_.path());

    ServeProduct(ReadFileBytes(HAULMARK_DEMO_INSTALLER));
    config_ = PurchaseConfiguration(kProductName);
}

void EndToEnd::TearDown()
{
    // Only failing tests print a report; earlierRuns_ already holds the output of runs that Launch
    // replaced.
    if (HasFailure()) {
        std::string report = earlierRuns_;
        // Output that a failure message already showed through ReportedOutput is not repeated
        // here.
        if (run_ && !outputReported_)
            report += "--- run " + std::to_string(runs_) + "\n" + Indented(Output()) + "\n";
        // A port of 0 means nginx was never started, so there is no request log to show.
        if (nginx_.port() != 0) {
            report += "--- nginx requests\n";
            for (const std::string& line : nginx_.Requests())
                report += "  | " + line + "\n";
        }
        if (!report.empty())
            std::printf("What else the test saw:\n%s", report.c_str());
    }
    // The run ends before the environment is restored; pop_back destroys the ScopedEnv objects in
    // reverse order of creation.
    run_.reset();
    while (!savedEnvironment_.empty())
        savedEnvironment_.pop_back();
}

// ---------------------------------------------------------------- servers

void EndToEnd::ServeProduct(const std::string& bytes)
{
    // served_ keeps the bytes so that RateForSeconds can size the throttle from them.
    served_ = bytes;
    WriteFileBytes(root_.File("Setup.exe"), bytes);
}

testing::AssertionResult EndToEnd::StartNginx(long bytesPerSecond)
{
    // A rate of 0 or less leaves nginx unthrottled.
    if (bytesPerSecond > 0)
        nginx_.LimitRate(bytesPerSecond);
    if (!nginx_.Start(root_.path()))
        return testing::AssertionFailure() << "nginx did not start";
    return testing::AssertionSuccess();
}

std::string EndToEnd::DownloadAnswer(const std::string& children)
{
    return "<Download Id=\"" + std::string(kDownloadId) + "\">" + children + "</Download>";
}

std::string EndToEnd::LocationOnNginx() const { return "<Location URL=\"" + nginx_.Url("/Setup.exe") + "\"/>"; }

testing::AssertionResult EndToEnd::StartTransactionServer(const std::string& downloads)
{
    // An empty argument falls back to the nginx location, whose URL needs nginx's port;
    // StartServers therefore starts nginx first.
    const std::string answer = downloads.empty() ? DownloadAnswer(LocationOnNginx()) : downloads;
    if (!devserver_.Start("<Scenario>" + answer + "</Scenario>", "", &certificate_))
        return testing::AssertionFailure() << "haulmark-devserver did not start";
    // Block 22 is stamped into each copy by MakeCopy, so the server must be started before Launch
    // for the copy to reach it.
    config_[22] = devserver_.HttpsUrl("/webclient.aspx");
    return testing::AssertionSuccess();
}

testing::AssertionResult EndToEnd::StartServers(long bytesPerSecond)
{
    testing::AssertionResult started = StartNginx(bytesPerSecond);
    return started ? StartTransactionServer() : started;
}

long EndToEnd::RateForSeconds(int seconds) const
{
    // Floored at 64 KiB/s; for example, a 1 MiB product over 4 seconds gives 262144, while a 100
    // KiB one gives 25600, which is raised to 65536.
    return std::max<long>(64 * 1024, long(served_.size()) / seconds);
}

std::vector<std::string> EndToEnd::ProductGets() const
{
    // The trailing space keeps requests for other paths that start with /Setup.exe out of the
    // list.
    return LinesStartingWith(nginx_.Requests(), "GET /Setup.exe ");
}

long long EndToEnd::FirstRangeStart() const { return FirstRangeStartAfter(0); }

long long EndToEnd::FirstRangeStartAfter(size_t skipped) const
{
    const std::string ranged = "GET /Setup.exe bytes=";
    const std::vector<std::string> gets = ProductGets();
    // skipped counts all product GETs, ranged or not; for "GET /Setup.exe bytes=1048576-", atoll
    // stops at the '-' and gives 1048576.
    for (size_t i = skipped; i < gets.size(); ++i)
        if (gets[i].rfind(ranged, 0) == 0)
            return std::atoll(gets[i].c_str() + ranged.size());
    return -1;
}

// ---------------------------------------------------------------- the program

std::map<std::string, std::string> EndToEnd::ProgramEnvironment() const
{
    // An empty value unsets: no display, no proxy from the environment.
    return {
        {"HOME", home_.path()},
        {"XDG_DATA_HOME", home_.File("data")},
        {"XDG_CONFIG_HOME", home_.File("config")},
        {"XDG_CACHE_HOME", home_.File("cache")},
        {"HAULMARK_COMMON_APPDATA", home_.File("common")},
        {"CURL_CA_BUNDLE", certificate_.certificate},
        {"HAULMARK_UI", "console"},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"http_proxy", ""},
        {"https_proxy", ""},
        {"HTTP_PROXY", ""},
        {"HTTPS_PROXY", ""},
        {"all_proxy", ""},
        {"ALL_PROXY", ""},
    };
}

testing::AssertionResult EndToEnd::MakeCopy(std::string& program)
{
    // The counter is shared by Launch and LaunchAnother, giving folders run1, run2 and so on.
    ++copiesMade_;
    // A folder of its own for each copy: a copy still running cannot be overwritten.
    const std::string folder = copies_.File("run" + std::to_string(copiesMade_));
    mkdir(folder.c_str(), 0755);
    program = CopyExecutable(HAULMARK_PROGRAM, folder + "/haulmark");
    // With an empty config_, the copy runs unstamped.
    if (!config_.empty()) {
        WriteFileBytes(folder + "/config.xml", ConfigDocument(config_));
        // The stamp tool writes config.xml into the copied binary; a nonzero status fails and
        // shows its error output.
        const CommandResult stamped = RunCapturing({HAULMARK_STAMP_TOOL, "write", program, folder + "/config.xml"});
        if (stamped.status != 0)
            return testing::AssertionFailure() << "haulmark-stamp write failed: " << stamped.err;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult EndToEnd::Launch(const std::vector<std::string>& switches,
                                          const std::map<std::string, std::string>& extraEnvironment)
{
    // The previous run's output is kept for TearDown's report before its session is replaced.
    if (run_) {
        earlierRuns_ += "--- run " + std::to_string(runs_) + "\n" + Indented(Output()) + "\n";
        run_.reset();
    }
    // runs_ only labels reports; outputReported_ starts over because the new run has printed
    // nothing yet.
    ++runs_;
    outputReported_ = false;
    std::string program;
    testing::AssertionResult made = MakeCopy(program);
    if (!made)
        return made;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), switches.begin(), switches.end());
    std::map<std::string, std::string> environment = ProgramEnvironment();
    // Extra variables override the defaults; an empty value still unsets the variable.
    for (const auto& [name, value] : extraEnvironment)
        environment[name] = value;
    run_ = std::make_unique<ProgramSession>();
    if (!run_->Start(argv, work_.path(), environment))
        return testing::AssertionFailure() << "cannot start " << program;
    return testing::AssertionSuccess();
}

// Leaves run_, runs_ and the failure report alone; the caller owns the new session, which has no
// switches and no extra environment.
testing::AssertionResult EndToEnd::LaunchAnother(std::unique_ptr<ProgramSession>& session)
{
    std::string program;
    testing::AssertionResult made = MakeCopy(program);
    if (!made)
        return made;
    session = std::make_unique<ProgramSession>();
    if (!session->Start({program}, work_.path(), ProgramEnvironment()))
        return testing::AssertionFailure() << "cannot start " << program;
    return testing::AssertionSuccess();
}

// With no run started, this is an empty string rather than a dereference of a null session.
std::string EndToEnd::Output() { return run_ ? run_->Output() : std::string(); }

std::string EndToEnd::ReportedOutput()
{
    outputReported_ = true;
    return Indented(Output());
}

testing::AssertionResult EndToEnd::Await(const std::string& line)
{
    const auto deadline = Clock::now() + kHangGuard;
    // WaitForLine matches by prefix, as AwaitPrefix relies on, so this loops until LastMatch is
    // exactly line; RemainingMs keeps every wait inside one 60-second deadline.
    while (run_->WaitForLine(line, RemainingMs(deadline)))
        if (run_->LastMatch() == line)
            return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the program did not print \"" << line << "\"; it printed:\n"
                                       << ReportedOutput();
}

testing::AssertionResult EndToEnd::AwaitPrefix(const std::string& prefix, std::string* found)
{
    if (!run_->WaitForLine(prefix, int(std::chrono::milliseconds(kHangGuard).count())))
        return testing::AssertionFailure() << "the program printed no line starting with \"" << prefix
                                           << "\"; it printed:\n"
                                           << ReportedOutput();
    if (found)
        *found = run_->LastMatch();
    return testing::AssertionSuccess();
}

testing::AssertionResult EndToEnd::ExitsWith(int status)
{
    // A negative result means the program did not end normally, for example when it was killed by
    // a signal.
    const int ended = run_->WaitForExit(int(std::chrono::milliseconds(kHangGuard).count()));
    if (ended == status)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << (ended < 0 ? "the program did not end normally"
                                                     : "the program ended with status " + std::to_string(ended))
                                       << " (expected " << status << "); it printed:\n"
                                       << ReportedOutput();
}

testing::AssertionResult EndToEnd::Eventually(const std::function<bool()>& condition, const std::string& what)
{
    const auto deadline = Clock::now() + kHangGuard;
    // Polls every 50 ms; the deadline is checked only after the condition fails, so a condition
    // already true succeeds at once.
    while (!condition()) {
        if (Clock::now() > deadline)
            return testing::AssertionFailure() << "never came: " << what << "; the program printed:\n"
                                               << ReportedOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult EndToEnd::StartAndReceiveSome()
{
    // "1" presses Start; "Button: Pause" shows the transfer is running, and the first Progress
    // line shows that bytes have arrived.
    Send("1");
    testing::AssertionResult started = Await("Button: Pause");
    return started ? AwaitPrefix("Progress: ") : started;
}

testing::AssertionResult EndToEnd::ProductGetsEnded(size_t count)
{
    // count is a minimum, because nginx logs a GET only once its connection has ended.
    return Eventually([&] { return ProductGets().size() >= count; },
                      std::to_string(count) + " ended GET(s) of /Setup.exe in nginx's log");
}

testing::AssertionResult EndToEnd::ProductRan(std::string& marker)
{
    return Eventually(
        [&] {
            marker = ReadFileBytes(InstallerMarker());
            // An empty or missing marker fails the find first, so back() is never reached on an
            // empty string; the final newline shows that the write finished.
            return marker.find("payload-crc ") != std::string::npos && marker.back() == '\n';
        },
        "demo-installer-ran.txt in the downloads folder");
}

// ---------------------------------------------------------------- signals

testing::AssertionResult EndToEnd::EndsBySignal(int signal)
{
    const int status = run_->WaitForExit(int(std::chrono::milliseconds(kHangGuard).count()));
    // Success needs both: no normal exit status, and the expected signal.
    if (status < 0 && run_->ExitSignal() == signal)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the program was not ended by signal " << signal << " (status " << status
                                       << ", signal " << run_->ExitSignal() << "); it printed:\n"
                                       << ReportedOutput();
}

testing::AssertionResult EndToEnd::KeepsRunningFor(int milliseconds)
{
    const int status = run_->WaitForExit(milliseconds);
    // A "Closed:" line means the window closed even though the process may still be alive.
    const bool closed = !LinesStartingWith(run_->Lines(), "Closed:").empty();
    if (status < 0 && run_->Pid() > 0 && !closed)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the program " << (closed ? "closed its window" : "ended")
                                       << "; it printed:\n"
                                       << ReportedOutput();
}

// ---------------------------------------------------------------- what the runs left

std::string EndToEnd::Setting(const std::string& attribute)
{
    // The store resolves its path from the variables SetUp set; an unknown attribute records a
    // failure that does not stop the test and returns "".
    UserSettingsStore settings;
    if (attribute == "Status")
        return settings.GetStatus(kProductKey);
    if (attribute == "Dir")
        return settings.GetDir(kProductKey);
    if (attribute == "Tmp")
        return settings.GetTmp(kProductKey);
    if (attribute == "Completed")
        return settings.GetCompleted(kProductKey);
    ADD_FAILURE() << "no reader for " << attribute;
    return "";
}

std::string EndToEnd::UserSettingsText() const { return ReadFileBytes(UserSettingsStore().Path()); }

std::string EndToEnd::Block(const std::string& file, int id) const
{
    std::string text;
    // A missing block yields a readable placeholder, so a comparison fails with a clear message.
    return ReadProductFileBlock(file, id, text) ? text : "(no block " + std::to_string(id) + ")";
}

}  // namespace haulmark::test
