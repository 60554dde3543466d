#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/MainDownloadDialog.h"
#include "app/Strings.h"
#include "app/DialogTiming.h"
#include "config/UserSettingsStore.h"
#include "platform/OwnModule.h"
#include "support/Purchase.h"
#include "support/ScriptedFrontEnd.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "tools/StampFixture.h"

namespace haulmark::test {

// A whole world for the main window: its own program file with a purchase
// configuration, settings folders of its own, a transaction server over
// HTTPS, and nginx with the product.
class DialogFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The configuration blocks of the own program; tests change them
    // before OpenDialog.
    std::map<int, std::string> config_;
    std::string productBytes_;

    // Starts the servers (scenario: the Download elements) and the window.
    void StartServers(const std::string& scenarioDownloads = "");
    // nginx alone, so that a scenario can name its addresses.
    void StartNginx();
    // The product comes from the fault server with the faults of query
    // (an XML attribute value: "&amp;" joins two).
    void StartWithFaults(const std::string& query);
    void OpenDialog(const CommandLineSwitches& switches = {});
    // Presses and then runs the UI work that the press left behind.
    void Press(int id);
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);
    bool WaitForButton(const std::string& label);

    std::string Setting(const char* attribute);
    // A product that stands in for a setup program: run, it writes
    // "installer-ran.txt" into its working folder. padding bytes make it
    // large enough to be paused on its way.
    static std::string InstallerStandIn(size_t padding);
    // The product is the stand-in as downloaded; the Windows one, a program
    // with appended data, also carries the download's stamp in a trailer.
    void ExpectDownloadedStandIn(const std::string& product) const;
    // Runs a downloaded product (a copy of HAULMARK_RESOURCE_PRINTER) with
    // args; its output with Unix line ends.
    static CommandResult RunProduct(const std::string& product, const std::vector<std::string>& args);
    std::string DownloadsFile(const std::string& name) const { return downloads_.File(name); }
    std::string DefaultScenario() const;

    TempDir home_, downloads_, root_, stamp_;
    TestCertificate certificate_;
    NginxServer nginx_;
    DevServer devserver_;
    FaultServer faults_;
    std::unique_ptr<ScriptedFrontEnd> fe_;
    std::unique_ptr<MainDownloadDialog> dialog_;
    std::string ownProgram_;
    std::string ownConfig_;  // what ownProgram_ was stamped with
#ifdef _WIN32
    std::string previousFolder_;
#endif
};

}  // namespace haulmark::test
