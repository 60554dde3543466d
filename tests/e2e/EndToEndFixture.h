#pragma once

#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ProgramSession.h"
#include "support/Purchase.h"
#include "support/ScopedEnv.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace haulmark::test {

constexpr const char* kProductName = "Setup Tool.exe";
constexpr const char* kBrandId = "7d1e2f3a-4b5c-4d6e-8f9a-0b1c2d3e4f5a";

// One buyer's machine: a settings home and a downloads folder of its own,
// the reference transaction server over HTTPS, nginx with the product, and
// stamped copies of haulmark run on the terminal front end through pipes.
// The test process points its own settings variables at the same home, so
// that the settings stores read what the program wrote.
class EndToEnd : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // ---- servers
    // The product nginx serves as /Setup.exe.
    void ServeProduct(const std::string& bytes);
    // nginx, slowed to bytesPerSecond when not 0.
    testing::AssertionResult StartNginx(long bytesPerSecond = 0);
    // The transaction server answering with these Download elements (by
    // default: the location of /Setup.exe on nginx); block 22 names it.
    testing::AssertionResult StartTransactionServer(const std::string& downloads = "");
    // nginx, then the transaction server with its default answer.
    testing::AssertionResult StartServers(long bytesPerSecond = 0);
    // <Download> for the configured download id with these children.
    static std::string DownloadAnswer(const std::string& children);
    std::string LocationOnNginx() const;
    // The rate at which the product takes a few seconds: long enough to act
    // on a running download, short enough for the suite.
    long RateForSeconds(int seconds) const;
    // nginx's "GET /Setup.exe ..." lines so far.
    std::vector<std::string> ProductGets() const;
    // The first byte asked for by a ranged GET of the product; -1 when none.
    long long FirstRangeStart() const;
    // The same among the GETs after the first skipped ones.
    long long FirstRangeStartAfter(size_t skipped) const;

    // ---- the program
    // Starts a fresh copy of haulmark stamped with config_ (a copy without
    // any configuration when config_ is empty), in the working folder.
    testing::AssertionResult Launch(const std::vector<std::string>& switches = {},
                                    const std::map<std::string, std::string>& extraEnvironment = {});
    // Starts another stamped copy while the current run goes on, as a buyer
    // who opens the program twice; it has a session of its own.
    testing::AssertionResult LaunchAnother(std::unique_ptr<ProgramSession>& session);
    // Waits for a line that reads exactly line.
    testing::AssertionResult Await(const std::string& line);
    // Waits for a line that starts with prefix; the line in found.
    testing::AssertionResult AwaitPrefix(const std::string& prefix, std::string* found = nullptr);
    void Send(const std::string& line) { run_->Send(line); }
    void CloseInput() { run_->CloseInput(); }
    testing::AssertionResult ExitsWith(int status);
    // Waits until condition holds (a guard against hangs, not a timing check).
    testing::AssertionResult Eventually(const std::function<bool()>& condition, const std::string& what);
    // What the current run printed so far.
    std::string Output();
    // Presses Start and waits until some of the product has arrived.
    testing::AssertionResult StartAndReceiveSome();
    // Waits until nginx has logged count GETs of the product; it logs one
    // once its connection has ended, so after a pause once the pause took.
    testing::AssertionResult ProductGetsEnded(size_t count);
    // What the launched demo installer wrote, once it has written it all.
    testing::AssertionResult ProductRan(std::string& marker);

    // ---- signals to the running program
    void SendSignal(int signal) { run_->SendSignal(signal); }
    // Closes the test's end of the program's output and error: its writes fail.
    void CloseOutput() { run_->CloseOutput(); }
    // Waits for the program to be ended by signal.
    testing::AssertionResult EndsBySignal(int signal);
    // The program neither ends nor closes its window for milliseconds (what
    // a wrong reaction would take to show; no speed check).
    testing::AssertionResult KeepsRunningFor(int milliseconds);

    // ---- what the runs left behind
    std::string Setting(const std::string& attribute);
    std::string UserSettingsText() const;
    std::string ProductPath() const { return downloads_.File("Setup.exe"); }
    std::string PartialPath() const { return downloads_.File("Setup.QZR"); }
    std::string Block(const std::string& file, int id) const;
    std::string InstallerMarker() const { return downloads_.File("demo-installer-ran.txt"); }

    // The purchase configuration of the copies; tests change it before Launch.
    std::map<int, std::string> config_;
    std::string served_;  // the bytes nginx serves as /Setup.exe

    TempDir home_, downloads_, root_, work_, copies_;
    TestCertificate certificate_;
    NginxServer nginx_;
    DevServer devserver_;

private:
    std::map<std::string, std::string> ProgramEnvironment() const;
    // A stamped copy of haulmark in a folder of its own; its path.
    testing::AssertionResult MakeCopy(std::string& program);
    // The output for a failure message; TearDown then leaves it out.
    std::string ReportedOutput();

    std::unique_ptr<ProgramSession> run_;
    std::string earlierRuns_;
    int runs_ = 0;
    int copiesMade_ = 0;
    bool outputReported_ = false;
    // Put back in TearDown, in reverse, once the last run has ended.
    std::vector<std::unique_ptr<ScopedEnv>> savedEnvironment_;
};

}  // namespace haulmark::test
