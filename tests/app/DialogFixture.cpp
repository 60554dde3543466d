/*
 * Sets up and drives the main window against real servers. SetUp points the home, data, config and
 * common folders at temporary ones and exports a fresh test certificate through CURL_CA_BUNDLE.
 * StartServers puts the product on nginx and starts the transaction server with a scenario.
 * OpenDialog stamps a program with the current config_ and opens the window on a scripted front
 * end, which Press and WaitUntil then drive by pumping its queued work. StartServers goes before
 * OpenDialog so that block 22 of config_ can name the transaction server.
 */
#include "app/DialogFixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <sys/stat.h>

#include "app/ProductStamping.h"
#include "support/ScopedEnv.h"
#ifdef _WIN32
#include "support/WindowsProgram.h"
#endif

namespace haulmark::test {

void DialogFixture::SetUp()
{
#ifdef _WIN32
    // Under Wine the shell is older than the Downloads known folder: the
    // default download folder is the current one.
    SetEnv("HAULMARK_LOCAL_APPDATA", home_.File("data"));
    // Saved for TearDown to restore.
    previousFolder_ = std::filesystem::current_path().string();
    std::filesystem::current_path(downloads_.path());
#else
    SetEnv("HOME", home_.path());
    SetEnv("XDG_DATA_HOME", home_.File("data"));
    SetEnv("XDG_CONFIG_HOME", home_.File("config"));
    std::filesystem::create_directories(home_.File("config"));
    // The download folder is named through user-dirs.dirs under the temporary config home, so
    // XDG_DOWNLOAD_DIR resolves to downloads_.
    WriteFileBytes(home_.File("config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + downloads_.path() + "\"\n");
#endif
    SetEnv("HAULMARK_COMMON_APPDATA", home_.File("common"));
    std::filesystem::create_directories(home_.File("common"));
    // The certificate is made under the temporary home and exported as the CA bundle; TearDown
    // unsets the variable again.
    certificate_ = MakeTestCertificate(home_.path());
    SetEnv("CURL_CA_BUNDLE", certificate_.certificate);

    // 3 * 1024 * 1024 + 11 = 3,145,739 bytes; ExpectDownloadedStandIn compares downloads against
    // exactly these.
    productBytes_ = PatternBytes(3 * 1024 * 1024 + 11, 21);
    config_ = PurchaseConfiguration("Setup Tool.exe");
}

void DialogFixture::TearDown()
{
    // fe_ is null when a test failed before OpenDialog, so a transcript is printed only once a
    // window existed.
    if (HasFailure() && fe_) {
        std::string transcript;
        for (const std::string& line : fe_->Transcript())
            transcript += "  " + line + "\n";
        std::printf("What the window showed:\n%s", transcript.c_str());
    }
    // The window is destroyed while the module path and CA bundle it was opened with still hold.
    dialog_.reset();
    SetOwnModulePath("");
    UnsetEnv("CURL_CA_BUNDLE");
#ifdef _WIN32
    // Out of the folder before it is removed.
    std::filesystem::current_path(previousFolder_);
#endif
}

std::string DialogFixture::DefaultScenario() const
{
    return "<Download Id=\"" + std::string(kDownloadId) + "\"><Location URL=\"" + nginx_.Url("/Setup.exe") +
           "\"/></Download>";
}

void DialogFixture::StartNginx()
{
    // Port 0 means nginx is not running yet, so a test that already called StartNginx does not
    // start it twice.
    if (nginx_.port() == 0) {
        ASSERT_TRUE(nginx_.Start(root_.path()));
    }
}

void DialogFixture::StartServers(const std::string& scenarioDownloads)
{
    WriteFileBytes(root_.File("Setup.exe"), productBytes_);
    StartNginx();
    // An empty scenario gets DefaultScenario: one Download whose Location is Setup.exe on nginx.
    const std::string downloads = scenarioDownloads.empty() ? DefaultScenario() : scenarioDownloads;
    ASSERT_TRUE(devserver_.Start("<Scenario>" + downloads + "</Scenario>", root_.path(), &certificate_));
    // Block 22 is set only when the test left it unset, so a test can point it elsewhere.
    if (config_.find(22) == config_.end())
        config_[22] = devserver_.HttpsUrl("/webclient.aspx");
}

void DialogFixture::StartWithFaults(const std::string& query)
{
    WriteFileBytes(root_.File("Setup.exe"), productBytes_);
    ASSERT_TRUE(faults_.Start(root_.path()));
    StartServers("<Download Id=\"" + std::string(kDownloadId) + "\"><Location URL=\"" +
                 faults_.Url("/files/Setup.exe?" + query) + "\"/></Download>");
}

void DialogFixture::OpenDialog(const CommandLineSwitches& switches)
{
    // A program is stamped once for each configuration a test opens with.
    const std::string config = ConfigDocument(config_);
    // Two OpenDialog calls with the same config_ reuse one program; a changed configuration gets a
    // new stamping under a fresh random name.
    if (ownProgram_.empty() || config != ownConfig_) {
        ownProgram_ = StampedProgram(stamp_, "own" + std::to_string(std::rand()), config);
        ownConfig_ = config;
    }
    SetOwnModulePath(ownProgram_);
    // The window of an earlier run goes first: its transfer's worker may
    // still be about to hand its front end its last call.
    dialog_.reset();
    // Each window gets a new front end, made only after the old window is gone.
    fe_ = std::make_unique<ScriptedFrontEnd>();
    dialog_ = std::make_unique<MainDownloadDialog>(*fe_, switches);
    // The short delays are set before OnInitDialog runs.
    dialog_->SetTransferTiming(QuickDialogTiming());
    dialog_->OnInitDialog();
}

void DialogFixture::Press(int id)
{
    dialog_->OnCommand(id);
    // Pump runs the front-end work the command queued, so its effects are visible when Press
    // returns.
    fe_->Pump();
}

bool DialogFixture::WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return fe_->PumpUntil(condition, timeoutMs);
}

bool DialogFixture::WaitForButton(const std::string& label)
{
    // Pumps until the main button reads label; false after WaitUntil's default 60000 ms.
    return WaitUntil([&] { return fe_->Text(Control::MainButton) == label; });
}

std::string DialogFixture::InstallerStandIn(size_t padding)
{
#ifdef _WIN32
    // The Windows program writes the file when run without arguments; the
    // padding is data appended after it.
    return ReadFileBytes(HAULMARK_RESOURCE_PRINTER) + std::string(padding, '#');
#else
    // Run, the script writes installer-ran.txt in its working folder; the padding is a shell
    // comment line of '#' after it.
    return "#!/bin/sh\necho ran > installer-ran.txt\n" + std::string(padding, '#') + "\n";
#endif
}

void DialogFixture::ExpectDownloadedStandIn(const std::string& product) const
{
    const std::string bytes = ReadFileBytes(product);
#ifdef _WIN32
    // On Windows the file must start with the product bytes and carry a stamp with their CRC-32;
    // elsewhere it must equal them exactly.
    EXPECT_TRUE(bytes.compare(0, productBytes_.size(), productBytes_) == 0) << "not the download's bytes";
    EXPECT_TRUE(IsStampedWith(product, Crc32Of(productBytes_)));
#else
    EXPECT_TRUE(bytes == productBytes_) << "not the download's bytes";
#endif
}

CommandResult DialogFixture::RunProduct(const std::string& product, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{product};
    argv.insert(argv.end(), args.begin(), args.end());
#ifdef _WIN32
    CommandResult result = RunWindowsProgram(argv);
    result.out.erase(std::remove(result.out.begin(), result.out.end(), '\r'), result.out.end());
    return result;
#else
    // Made executable before it is run.
    chmod(product.c_str(), 0755);
    return RunCapturing(argv);
#endif
}

std::string DialogFixture::Setting(const char* attribute)
{
    // Only the four attributes below have readers; any other name fails the test and returns an
    // empty string.
    UserSettingsStore settings;
    const std::string name = attribute;
    if (name == "Status")
        return settings.GetStatus(kProductKey);
    if (name == "Dir")
        return settings.GetDir(kProductKey);
    if (name == "Tmp")
        return settings.GetTmp(kProductKey);
    if (name == "Completed")
        return settings.GetCompleted(kProductKey);
    ADD_FAILURE() << "no reader for " << name;
    return "";
}

}  // namespace haulmark::test
