#include "app/DialogFixture.h"

#include <chrono>
#include <cstdlib>

namespace haulmark::test {

void DialogFixture::SetUp()
{
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", home_.File("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home_.File("config").c_str(), 1);
    setenv("HAULMARK_COMMON_APPDATA", home_.File("common").c_str(), 1);
    mkdir(home_.File("config").c_str(), 0755);
    mkdir(home_.File("common").c_str(), 0755);
    WriteFileBytes(home_.File("config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + downloads_.path() + "\"\n");
    certificate_ = MakeTestCertificate(home_.path());
    setenv("CURL_CA_BUNDLE", certificate_.certificate.c_str(), 1);

    productBytes_ = PatternBytes(3 * 1024 * 1024 + 11, 21);
    config_ = PurchaseConfiguration("Setup Tool.exe");
}

void DialogFixture::TearDown()
{
    if (HasFailure() && fe_) {
        std::string transcript;
        for (const std::string& line : fe_->Transcript())
            transcript += "  " + line + "\n";
        std::printf("What the window showed:\n%s", transcript.c_str());
    }
    dialog_.reset();
    SetOwnModulePath("");
    unsetenv("CURL_CA_BUNDLE");
}

std::string DialogFixture::DefaultScenario() const
{
    return "<Download Id=\"" + std::string(kDownloadId) + "\"><Location URL=\"" + nginx_.Url("/Setup.exe") +
           "\"/></Download>";
}

void DialogFixture::StartNginx()
{
    if (nginx_.port() == 0) {
        ASSERT_TRUE(nginx_.Start(root_.path()));
    }
}

void DialogFixture::StartServers(const std::string& scenarioDownloads)
{
    WriteFileBytes(root_.File("Setup.exe"), productBytes_);
    StartNginx();
    const std::string downloads = scenarioDownloads.empty() ? DefaultScenario() : scenarioDownloads;
    ASSERT_TRUE(devserver_.Start("<Scenario>" + downloads + "</Scenario>", root_.path(), &certificate_));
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
    ownProgram_ = StampedProgram(stamp_, "own" + std::to_string(std::rand()), ConfigDocument(config_));
    SetOwnModulePath(ownProgram_);
    // The window of an earlier run goes first: its transfer's worker may
    // still be about to hand its front end its last call.
    dialog_.reset();
    fe_ = std::make_unique<ScriptedFrontEnd>();
    dialog_ = std::make_unique<MainDownloadDialog>(*fe_, switches);
    dialog_->SetTransferTiming(QuickDialogTiming());
    dialog_->OnInitDialog();
}

void DialogFixture::Press(int id)
{
    dialog_->OnCommand(id);
    fe_->Pump();
}

bool DialogFixture::WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return fe_->PumpUntil(condition, timeoutMs);
}

bool DialogFixture::WaitForButton(const std::string& label)
{
    return WaitUntil([&] { return fe_->Text(Control::MainButton) == label; });
}

std::string DialogFixture::Setting(const char* attribute)
{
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
