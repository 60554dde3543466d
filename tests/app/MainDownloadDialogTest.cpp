/*
 * Tests of the main download window, each built on DialogFixture: a test edits the numbered
 * configuration blocks in config_, may store settings and place files in the download folder, then
 * OpenDialog builds the window against a scripted front end. Presses and OnCommand calls drive the
 * state button, and Pump runs what the window posted to itself. The checks read back button
 * labels, status text, stored settings, files on disk and the requests the servers logged. The
 * groups cover opening, the state button, start failures, leaving, disk space and completing a
 * download. Some completion tests call CompleteDownload directly on a file already in place, with
 * no transfer at all.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/DialogFixture.h"
#include "app/DownloadCompletion.h"
#include "app/ProductStamping.h"
#include "app/ProgressDisplay.h"
#include "config/EmbeddedConfig.h"
#include "config/Folders.h"
#include "payload/PayloadFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "server/ResourceDataList.h"
#include "support/SmallDisk.h"

namespace haulmark::test {
namespace {

using MainDialog = DialogFixture;

// ---------------------------------------------------------------- opening

TEST_F(MainDialog, OpensNewWithATargetInTheDownloadFolder)
{
    // Default configuration with no stored settings, so nothing is restored and the window opens
    // as a new download.
    OpenDialog();
    EXPECT_EQ(fe_->Caption(), "Haul Mark");
    EXPECT_EQ(fe_->Text(Control::ProductName), "Setup Tool.exe");
    EXPECT_EQ(fe_->FittedTitle(), "Setup Tool.exe");
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Start");
    EXPECT_EQ(fe_->Text(Control::Target), DownloadsFile("Setup.exe"));
    EXPECT_EQ(fe_->Text(Control::Size), FormatSize(1234567));
    EXPECT_FALSE(fe_->ReadOnly(Control::Target));
    // The target path is written to the settings when the window opens, before any press.
    EXPECT_EQ(Setting("Dir"), DownloadsFile("Setup.exe"));
    EXPECT_EQ(dialog_->Session().installerKind, kInstallerExe);
    // -1 means the window has not ended; any answer that closes it replaces this value.
    EXPECT_EQ(fe_->EndResult(), -1);
}

TEST_F(MainDialog, FileNameComesFromTheProductNameWhenBlock11IsMissingAndIsCleaned)
{
    config_.erase(11);
    // With block 11 gone, the name comes from block 1: the colon, the slash and both quotes are
    // dropped and the spaces kept, so "Tool: v2/\"final\"" becomes "Tool v2final", and ".exe" is
    // added.
    config_[1] = "Tool: v2/\"final\"";
    OpenDialog();
    EXPECT_EQ(fe_->Text(Control::Target), DownloadsFile("Tool v2final.exe"));
}

TEST_F(MainDialog, MissingProductKeyOrNameReportsError100AndCloses)
{
    // Each of the two blocks is removed in turn; saved puts config_ back, so each round lacks
    // exactly one block.
    for (int missing : {1, 6}) {
        SCOPED_TRACE(missing);
        auto saved = config_;
        config_.erase(missing);
        OpenDialog();
        ASSERT_EQ(fe_->Errors().size(), 1u);
        EXPECT_EQ(fe_->Errors()[0].headline, "Download cannot continue.");
        EXPECT_NE(fe_->Errors()[0].body.find("Reference number: QZRHM100"), std::string::npos);
        // The error ends the window with Cancel rather than leaving it open.
        EXPECT_EQ(fe_->EndResult(), Answer::Cancel);
        config_ = saved;
    }
}

// The opening state depends on both the stored status and the files that are present; each row
// states what the button, progress bar and target field show.
TEST_F(MainDialog, OpensInTheStateTheSettingsAndFilesAllow)
{
    const std::string product = DownloadsFile("Setup.exe");
    const std::string partial = DownloadsFile("Setup.QZR");
    const struct {
        const char* name;
        const char* status;
        bool partialThere;
        bool productThere;
        const char* button;
        int progress;
        bool readOnly;
    } cases[] = {
        {"restored", kStatusInProgress, true, false, "&Resume", 37, true},
        {"in progress, partial file gone", kStatusInProgress, false, false, "&Start", 0, false},
        {"complete", kStatusComplete, false, true, "&Install", 100, true},
        {"complete, product gone", kStatusComplete, false, false, "&Start", 0, false},
        {"not started", kStatusNotStarted, true, true, "&Start", 0, false},
    };
    // Both files are removed first, so each case starts with only the files its row writes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(product.c_str());
        std::remove(partial.c_str());
        if (c.partialThere)
            WriteFileBytes(partial, "partial");
        if (c.productThere)
            WriteFileBytes(product, "product");
        {
            UserSettingsStore settings;
            settings.SetStatus(kProductKey, c.status);
            settings.SetDir(kProductKey, product);
            settings.SetTmp(kProductKey, partial);
            // The stored 37 percent appears as the progress position only in the restored case;
            // every other row shows 0 or 100.
            settings.SetCompleted(kProductKey, "37");
            ASSERT_TRUE(settings.Save());
        }
        OpenDialog();
        EXPECT_EQ(fe_->Text(Control::MainButton), c.button);
        EXPECT_EQ(fe_->ProgressPosition(), c.progress);
        EXPECT_EQ(fe_->ReadOnly(Control::Target), c.readOnly);
        // Browse is enabled exactly when the target field can be edited.
        EXPECT_EQ(fe_->Enabled(Control::Browse), !c.readOnly);
        EXPECT_EQ(fe_->Text(Control::Target), product);
    }
}

TEST_F(MainDialog, StoredDirEndingWithASeparatorIsRebuilt)
{
    {
        UserSettingsStore settings;
        // A stored folder path ending in a separator lacks a file name, so the window rebuilds the
        // full target from it and saves the result.
        settings.SetDir(kProductKey, downloads_.path() + kPathSeparator);
        settings.Save();
    }
    OpenDialog();
    EXPECT_EQ(fe_->Text(Control::Target), DownloadsFile("Setup.exe"));
    EXPECT_EQ(Setting("Dir"), DownloadsFile("Setup.exe"));
}

// ---------------------------------------------------------------- the state button

TEST_F(MainDialog, StartPauseResumeCompleteAndInstall)
{
    // 2 MiB at 512 KiB/s takes about four seconds, which leaves time to pause and resume
    // mid-transfer.
    productBytes_ = InstallerStandIn(2 * 1024 * 1024);
    nginx_.LimitRate(512 * 1024);
    StartServers();
    OpenDialog();
    Press(Control::MainButton);
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Pause");
    EXPECT_TRUE(fe_->ReadOnly(Control::Target));
    EXPECT_FALSE(fe_->Enabled(Control::Browse));
    // Waits for real progress, so the pause below interrupts bytes already received rather than a
    // start.
    ASSERT_TRUE(WaitUntil([&] { return fe_->ProgressPosition() > 0; }));

    Press(Control::MainButton);
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Resume");
    EXPECT_TRUE(dialog_->Session().paused);
    EXPECT_EQ(dialog_->Task().State(), TransferState::Paused);
    // nginx logs the GET once the pause has ended its connection.
    ASSERT_TRUE(WaitUntil([&] { return !LinesStartingWith(nginx_.Requests(), "GET /Setup.exe").empty(); }));

    Press(Control::MainButton);
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Pause");
    EXPECT_FALSE(dialog_->Session().paused);

    ASSERT_TRUE(WaitForButton("&Install"));
    EXPECT_TRUE(fe_->Enabled(Control::MainButton));
    EXPECT_EQ(fe_->Text(Control::Status), Strings::DownloadComplete);
    EXPECT_EQ(fe_->ProgressPosition(), 100);
    EXPECT_EQ(Setting("Status"), kStatusComplete);
    ExpectDownloadedStandIn(DownloadsFile("Setup.exe"));
    const auto gets = nginx_.Requests();
    // A ranged GET shows that Resume carried on from the kept bytes instead of asking for the
    // whole file again.
    EXPECT_NE(std::find_if(gets.begin(), gets.end(),
                           [](const std::string& l) { return l.find("GET /Setup.exe bytes=") == 0; }),
              gets.end());

    // On a complete download the same button launches the installer and ends the window with Ok.
    Press(Control::MainButton);
    EXPECT_EQ(fe_->EndResult(), Answer::Ok);
    EXPECT_TRUE(WaitUntil([&] { return PathExists(DownloadsFile("installer-ran.txt")); }));
}

TEST_F(MainDialog, LeavingWithYesThenResumingInTheNextRun)
{
    nginx_.LimitRate(512 * 1024);
    StartServers();
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_TRUE(WaitUntil([&] { return fe_->ProgressPosition() > 0; }));
    // Yes keeps the partial file for the next run; the non-empty check confirms bytes were
    // actually kept.
    ASSERT_TRUE(dialog_->QueryExit(Answer::Yes));
    const std::string kept = ReadFileBytes(DownloadsFile("Setup.QZR"));
    ASSERT_FALSE(kept.empty());

    OpenDialog();
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Resume");
    EXPECT_EQ(fe_->Text(Control::Status), Strings::ClickResume);
    Press(Control::MainButton);
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Pause");
    ASSERT_TRUE(WaitForButton("&Install"));
    EXPECT_EQ(ReadFileBytes(DownloadsFile("Setup.exe")), productBytes_);
    const auto gets = nginx_.Requests();
    // Exactly one ranged GET: the resume in the second run asks once for the rest.
    EXPECT_EQ(std::count_if(gets.begin(), gets.end(),
                            [](const std::string& l) { return l.find("GET /Setup.exe bytes=") == 0; }),
              1);
    // The checksum carried across the two runs equals the CRC of the whole product, so no byte was
    // lost or counted twice.
    EXPECT_EQ(dialog_->Task().Checksum(), Crc32Of(productBytes_));
}

TEST_F(MainDialog, AFailedLaunchReportsError105AndStaysComplete)
{
    // A file that is not an installer under a complete status, so the Install press fails at
    // launch.
    const std::string product = DownloadsFile("Setup.zip");
    WriteFileBytes(product, "not an installer");
    {
        UserSettingsStore settings;
        settings.SetStatus(kProductKey, kStatusComplete);
        settings.SetDir(kProductKey, product);
        settings.Save();
    }
    OpenDialog();
    ASSERT_EQ(fe_->Text(Control::MainButton), "&Install");
    Press(Control::MainButton);
    ASSERT_EQ(fe_->Errors().size(), 1u);
    EXPECT_EQ(fe_->Errors()[0].headline, "There was a problem launching Setup Tool.exe.");
    // The failed launch leaves the window open with Install still enabled, so the user can try
    // again.
    EXPECT_EQ(fe_->EndResult(), -1);
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Install");
    EXPECT_TRUE(fe_->Enabled(Control::MainButton));
}

TEST_F(MainDialog, APauseAcknowledgedAfterAQuickResumeDoesNotWedgeTheButton)
{
    nginx_.LimitRate(256 * 1024);
    StartServers();
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_TRUE(WaitUntil([&] { return fe_->ProgressPosition() > 0; }));
    // Two commands without a Pump between them: the pause request and the resume both reach the
    // task before it has acted on the pause.
    dialog_->OnCommand(Control::MainButton);  // Pause
    dialog_->OnCommand(Control::MainButton);  // Resume before the task noticed
    ASSERT_TRUE(WaitUntil([&] { return dialog_->Task().State() == TransferState::Transferring; }));
    // Pump runs the late pause acknowledgement; the checks below require that it does not turn the
    // session back to paused.
    fe_->Pump();
    EXPECT_FALSE(dialog_->Session().paused);
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Pause");
    // Pausing still works afterwards.
    Press(Control::MainButton);
    EXPECT_TRUE(WaitUntil([&] { return dialog_->Task().State() == TransferState::Paused; }));
}

TEST_F(MainDialog, FailedTransferOffersRetryWhichStartsAgain)
{
    // The first GET is cut and the server takes no ranges: the transfer fails once.
    ASSERT_NO_FATAL_FAILURE(StartWithFaults("cutonce=1000&amp;noranges=1"));
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("Re&try"));
    EXPECT_EQ(fe_->Text(Control::Status), Strings::DownloadFailed);
    // The progress bar returns to 0, since nothing that was received can be kept.
    EXPECT_EQ(fe_->ProgressPosition(), 0);
    EXPECT_TRUE(fe_->Enabled(Control::MainButton));
    EXPECT_FALSE(dialog_->Session().started);

    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("&Install"));
    EXPECT_EQ(ReadFileBytes(DownloadsFile("Setup.exe")), productBytes_);
    // Two logged requests at the location server show that Re-try asks for the location again
    // instead of reusing the old one.
    EXPECT_EQ(devserver_.LogLines(2).size(), 2u);  // the location was asked for again
}

// ---------------------------------------------------------------- start failures

TEST_F(MainDialog, ServerErrorsAndMissingProductCloseWithTheirReports)
{
    const struct {
        const char* name;
        std::string downloads;
        const char* headline;
        const char* reference;
    } cases[] = {
        {"withdrawn", "<Download Id=\"" + std::string(kDownloadId) + "\"><Error ID=\"39\">gone</Error></Download>",
         "Download cannot continue. The product is no longer available.", nullptr},
        {"unknown purchase", "<Download Id=\"another\"/>", "Your download cannot be completed.", nullptr},
        {"no location and no error", "<Download Id=\"" + std::string(kDownloadId) + "\"><Location/></Download>",
         "Download cannot continue.", "QZRHM102"},
        {"product missing", "", "Your download cannot be completed.", nullptr},
    };
    // The file servers start once; each case then brings its own DevServer, whose scenario
    // replaces the default.
    StartServers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DevServer server;
        // An empty downloads entry keeps the default scenario, and the product file is then
        // removed from the served folder below.
        ASSERT_TRUE(server.Start("<Scenario>" + (c.downloads.empty() ? DefaultScenario() : c.downloads) + "</Scenario>",
                                 root_.path(), &certificate_));
        // Block 22 points the window at this case's transaction server.
        config_[22] = server.HttpsUrl("/webclient.aspx");
        if (c.downloads.empty())
            std::remove(root_.File("Setup.exe").c_str());
        OpenDialog();
        Press(Control::MainButton);
        ASSERT_EQ(fe_->Errors().size(), 1u);
        EXPECT_EQ(fe_->Errors()[0].headline, c.headline);
        if (c.reference) {
            EXPECT_NE(fe_->Errors()[0].body.find(c.reference), std::string::npos);
        }
        EXPECT_EQ(fe_->EndResult(), Answer::Cancel);
        // None of these failures counts as a started download.
        EXPECT_FALSE(dialog_->Session().started);
    }
}

TEST_F(MainDialog, UnreachableServerOffersTheProxyDialogAndKeepsItsValues)
{
    StartServers();
    TinyproxyServer proxy;
    ASSERT_TRUE(proxy.Start("buyer", "s3cret", /*allowTunnels=*/true));
    // The stored proxy is gone: the first request cannot connect.
    {
        UserSettingsStore settings;
        // A free loopback port has nothing listening on it, so the stored proxy fails to connect.
        settings.StoreProxySettings({"127.0.0.1", std::to_string(FreeLoopbackPort()), "", ""});
        settings.Save();
    }
    OpenDialog();
    // Answers the connection error with the choice that opens the proxy dialog; the entered values
    // are queued next.
    fe_->QueueErrorAnswer(true);
    ProxyDialogData entered;
    entered.useProxy = true;
    entered.host = "127.0.0.1";
    entered.port = std::to_string(proxy.port());
    entered.user = "buyer";
    entered.password = "s3cret";
    fe_->QueueProxyAnswer(entered);
    Press(Control::MainButton);
    ASSERT_EQ(fe_->Errors().size(), 1u);
    EXPECT_EQ(fe_->Errors()[0].headline,
              "Unable to connect to the internet. Please check your connection and try again.");
    EXPECT_TRUE(fe_->Errors()[0].showProxyBox);
    ASSERT_EQ(fe_->ProxyDialogsShown().size(), 1u);
    EXPECT_EQ(fe_->EndResult(), -1);
    ASSERT_TRUE(WaitForButton("&Install"));
    EXPECT_EQ(ReadFileBytes(DownloadsFile("Setup.exe")), productBytes_);

    UserSettingsStore settings;
    ProxySettings stored;
    ASSERT_TRUE(settings.LoadProxySettings(stored));
    EXPECT_EQ(stored.server, "127.0.0.1");
    EXPECT_EQ(stored.port, std::to_string(proxy.port()));
    EXPECT_EQ(stored.user, "buyer");
    EXPECT_EQ(stored.password, "s3cret");
    // The password is stored, but never as plain text in the settings file.
    EXPECT_EQ(ReadFileBytes(settings.Path()).find("s3cret"), std::string::npos);
}

TEST_F(MainDialog, CancelledProxyDialogEndsWithNoLocation)
{
    StartServers();
    {
        UserSettingsStore settings;
        settings.StoreProxySettings({"127.0.0.1", std::to_string(FreeLoopbackPort()), "", ""});
        settings.Save();
    }
    OpenDialog();
    fe_->QueueErrorAnswer(true);
    // No proxy values: the dialog is cancelled, so the start fails a second time with reference
    // QZRHM102 and the window ends.
    fe_->QueueProxyAnswer(std::nullopt);
    Press(Control::MainButton);
    ASSERT_EQ(fe_->Errors().size(), 2u);
    EXPECT_NE(fe_->Errors()[1].body.find("QZRHM102"), std::string::npos);
    EXPECT_EQ(fe_->EndResult(), Answer::Cancel);
}

// ---------------------------------------------------------------- leaving

// Leaves a running download with the given answer; the download is slowed
// down so that it is still running.
struct ExitCase {
    // Row label, also used to build the test name.
    const char* name;
    // The answer queued for the exit question.
    int answer;
    // The command-line switch that turns resuming off.
    bool noResume;
    // Status setting expected after leaving; "" where the window stays open and writes nothing.
    const char* status;
    // Whether Dir still holds the target after leaving.
    bool dirKept;
    // Whether the partial file and the Tmp setting survive.
    bool partialKept;
    // Whether the answer ends the window with Cancel.
    bool closes;
};

class LeavingWhileRunning : public DialogFixture, public testing::WithParamInterface<ExitCase> {};

TEST_P(LeavingWhileRunning, WritesWhatTheAnswerMeans)
{
    const ExitCase& c = GetParam();
    // 256 KiB/s keeps the transfer running while the exit question is asked.
    nginx_.LimitRate(256 * 1024);
    StartServers();
    CommandLineSwitches switches;
    switches.noResume = c.noResume;
    OpenDialog(switches);
    Press(Control::MainButton);
    ASSERT_TRUE(WaitUntil([&] { return fe_->ProgressPosition() > 0; }));
    fe_->QueueAnswer(c.answer);
    Press(Control::CancelButton);
    const auto boxes = fe_->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // With resuming turned off there is nothing to keep, so the question offers only Yes and No.
    EXPECT_EQ(boxes[0].second, c.noResume ? (Box::YesNo | Box::IconQuestion) : (Box::YesNoCancel | Box::IconQuestion));
    EXPECT_EQ(fe_->EndResult(), c.closes ? Answer::Cancel : -1);
    const std::string partial = DownloadsFile("Setup.QZR");
    if (!c.closes) {
        // No: the transfer goes on and nothing was written.
        EXPECT_TRUE(WaitUntil([&] { return dialog_->Task().State() == TransferState::Transferring; }));
        EXPECT_FALSE(dialog_->Session().paused);
        return;
    }
    EXPECT_EQ(Setting("Status"), c.status);
    EXPECT_EQ(Setting("Dir"), c.dirKept ? DownloadsFile("Setup.exe") : "");
    EXPECT_EQ(Setting("Tmp"), c.partialKept ? partial : "");
    EXPECT_EQ(PathExists(partial), c.partialKept);
    if (c.partialKept) {
        // The stored percentage is the session's own counter at the moment of leaving, so the next
        // run opens at the same progress.
        EXPECT_EQ(Setting("Completed"), std::to_string(dialog_->Session().percentDone.load()));
        // The settings also record the file's URL, so a resume can go back to the same source.
        EXPECT_NE(ReadFileBytes(UserSettingsStore().Path()).find("URL=\"" + nginx_.Url("/Setup.exe") + "\""),
                  std::string::npos);
    }
}

// Yes keeps a resumable download, and Cancel discards it; with resuming off, Yes discards and No
// keeps the transfer going.
INSTANTIATE_TEST_SUITE_P(
    ExitAnswers, LeavingWhileRunning,
    testing::Values(ExitCase{"resumable, Yes", Answer::Yes, false, kStatusInProgress, true, true, true},
                    ExitCase{"resumable, No", Answer::No, false, "", true, true, false},
                    ExitCase{"resumable, Cancel", Answer::Cancel, false, kStatusNotStarted, false, false, true},
                    ExitCase{"no resume, Yes", Answer::Yes, true, kStatusNotStarted, false, false, true},
                    ExitCase{"no resume, No", Answer::No, true, "", true, true, false}),
    [](const testing::TestParamInfo<ExitCase>& info) {
        // Test names may hold only letters, digits and underscores; "resumable, Yes" becomes
        // "resumable__Yes" because the comma and the space each become '_'.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(MainDialog, LeavingWhenCompleteOrNotStarted)
{
    const std::string product = DownloadsFile("Setup.exe");
    const struct {
        const char* name;
        bool complete;
        int answer;
        const char* status;
        bool closes;
    } cases[] = {
        {"complete, Yes", true, Answer::Yes, kStatusComplete, true},
        {"complete, No", true, Answer::No, kStatusComplete, false},
        {"complete, Cancel", true, Answer::Cancel, kStatusNotStarted, true},
        {"not started, Yes", false, Answer::Yes, kStatusNotStarted, true},
        {"not started, No", false, Answer::No, "", false},
        {"not started, Cancel", false, Answer::Cancel, kStatusNotStarted, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            UserSettingsStore settings;
            // An empty status stands for a download that was never started.
            settings.SetStatus(kProductKey, c.complete ? kStatusComplete : "");
            settings.SetDir(kProductKey, product);
            settings.Save();
        }
        WriteFileBytes(product, "product");
        OpenDialog();
        fe_->QueueAnswer(c.answer);
        Press(Control::CancelButton);
        EXPECT_EQ(fe_->EndResult(), c.closes ? Answer::Cancel : -1);
        // No leaves a not-started status empty, while a complete download keeps its status through
        // No; the closing answers write the row's status.
        EXPECT_EQ(Setting("Status"), c.complete || c.closes ? c.status : "");
        // The product file always stays.
        EXPECT_TRUE(PathExists(product));
        const auto boxes = fe_->Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        // A complete download offers three buttons on leaving, a not-started one only two.
        EXPECT_EQ(boxes[0].second & Box::ButtonsMask, c.complete ? Box::YesNoCancel : Box::YesNo);
    }
}

// While Start talks to a server that does not answer, the window keeps
// painting, and Cancel calls the start off at once: the exit question comes
// without the connection error first, and after No the window is as before.
TEST_F(MainDialog, AnUnresponsiveServerKeepsTheWindowAliveAndCancelCallsTheStartOff)
{
    // The silent server plays the transaction server in one round and the file server in the
    // other.
    for (const bool transactionSilent : {true, false}) {
        SCOPED_TRACE(transactionSilent ? "the transaction server" : "the file server");
        SilentServer silent;
        ASSERT_NE(silent.port(), 0);
        const std::string silentUrl = "://127.0.0.1:" + std::to_string(silent.port());
        if (transactionSilent) {
            config_[22] = "https" + silentUrl + "/webclient.aspx";
            StartServers();
        } else {
            config_.erase(22);
            StartServers("<Download Id=\"" + std::string(kDownloadId) + "\"><Location URL=\"http" + silentUrl +
                         "/Setup.exe\"/></Download>");
        }
        OpenDialog();
        // Cancel is pressed after five waiting slices, while the start is still waiting for the
        // silent server.
        fe_->PressCancelWhileWaiting(5);
        fe_->QueueAnswer(Answer::No);
        Press(Control::MainButton);
        // At least five slices show that the window kept running its loop during the wait instead
        // of blocking.
        EXPECT_GE(fe_->WaitingSlices(), 5);
        EXPECT_TRUE(fe_->Errors().empty());
        const auto boxes = fe_->Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        // The exit question comes directly, with no connection error before it.
        EXPECT_EQ(boxes[0].first.rfind("Cancel: ", 0), 0u) << boxes[0].first;
        EXPECT_EQ(fe_->EndResult(), -1);
        EXPECT_EQ(fe_->Text(Control::MainButton), "&Start");
        EXPECT_FALSE(dialog_->Session().started);
        EXPECT_EQ(dialog_->Task().State(), TransferState::Idle);
        // The window is destroyed before the silent server goes out of scope at the end of the
        // round.
        dialog_.reset();
    }
}

TEST_F(MainDialog, LeavingARestoredDownloadWithYesKeepsItsPartialFile)
{
    const std::string partial = DownloadsFile("Setup.QZR");
    WriteFileBytes(partial, "partial");
    {
        UserSettingsStore settings;
        settings.SetStatus(kProductKey, kStatusInProgress);
        settings.SetDir(kProductKey, DownloadsFile("Setup.exe"));
        settings.SetTmp(kProductKey, partial);
        settings.SetCompleted(kProductKey, "40");
        settings.Save();
    }
    OpenDialog();
    ASSERT_EQ(fe_->Text(Control::MainButton), "&Resume");
    // Yes on a restored download that never ran in this window still keeps its partial file and
    // settings.
    EXPECT_TRUE(dialog_->QueryExit(Answer::Yes));
    EXPECT_EQ(Setting("Status"), kStatusInProgress);
    EXPECT_EQ(Setting("Tmp"), partial);
    EXPECT_TRUE(PathExists(partial));
    OpenDialog();
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Resume");
}

// ---------------------------------------------------------------- disk space

TEST_F(MainDialog, DiskSpaceIsCheckedBeforeAStart)
{
    SmallDisk disk(downloads_.path());
    if (!disk.Mounted())
        GTEST_SKIP() << "needs the right to mount a small tmpfs";
    uint64_t available = 0;
    ASSERT_TRUE(FreeDiskSpace(downloads_.path(), available));

    // Too little room for a new download: a message, nothing started.
    config_[9] = std::to_string(available + 1);
    StartServers();
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_EQ(fe_->Boxes().size(), 1u);
    EXPECT_EQ(fe_->Boxes()[0].first, std::string("Attention: ") + Strings::NoRoomForNew);
    EXPECT_FALSE(dialog_->Session().started);
    EXPECT_TRUE(devserver_.LogLines().empty());

    // Exactly enough: the start goes on to the server.
    config_[9] = std::to_string(available);
    OpenDialog();
    Press(Control::MainButton);
    EXPECT_TRUE(fe_->Boxes().empty());
    EXPECT_TRUE(dialog_->Session().started);
}

TEST_F(MainDialog, ResumedDownloadWithoutRoomIsDiscarded)
{
    SmallDisk disk(downloads_.path());
    if (!disk.Mounted())
        GTEST_SKIP() << "needs the right to mount a small tmpfs";
    const std::string partial = DownloadsFile("Setup.QZR");
    WriteFileBytes(partial, "partial");
    {
        UserSettingsStore settings;
        settings.SetStatus(kProductKey, kStatusInProgress);
        settings.SetDir(kProductKey, DownloadsFile("Setup.exe"));
        settings.SetTmp(kProductKey, partial);
        settings.SetCompleted(kProductKey, "50");
        settings.Save();
    }
    uint64_t available = 0;
    ASSERT_TRUE(FreeDiskSpace(downloads_.path(), available));
    // Half done: about half the size is still needed (51 % here).
    config_[9] = std::to_string(available * 2);
    StartServers();
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_EQ(fe_->Boxes().size(), 1u);
    EXPECT_EQ(fe_->Boxes()[0].first, std::string("Attention: ") + Strings::NoRoomForResumed);
    // Without room the kept bytes are deleted and the window returns to a fresh Start.
    EXPECT_FALSE(PathExists(partial));
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Start");
    EXPECT_FALSE(fe_->ReadOnly(Control::Target));
    EXPECT_EQ(fe_->ProgressPosition(), 0);
    EXPECT_EQ(dialog_->Session().request.resume, 0);
}

// ---------------------------------------------------------------- completion

TEST_F(MainDialog, LargeProductsAreStampedByTrailerSmallerOnesByResources)
{
    OpenDialog();
    const struct {
        uint64_t size;
        bool trailer;
    } cases[] = {{kLargePayloadThreshold, true}, {kLargePayloadThreshold - 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string product = DownloadsFile("Large.bin");
        std::remove(product.c_str());
        WriteFileBytes(product, "");
        // resize_file extends the empty file without writing data, so a large size costs no real
        // disk.
        std::filesystem::resize_file(product, c.size);  // sparse: no disk used
        // The target is set directly and CompleteDownload runs without any transfer.
        dialog_->Session().request.finalPath = product;
        CompleteDownload(*dialog_, 100, dialog_->Task().Checksum());
        PayloadFile files;
        EXPECT_EQ(files.HasTrailer(product), c.trailer);
        if (c.trailer) {
            std::string text;
            ASSERT_TRUE(files.ReadTrailer(product, text));
            const ResourceDataList entries(text);
            EXPECT_EQ(entries.Entries().at(30).name, "PayloadCRC");
            EXPECT_EQ(entries.Entries().at(30).value, std::to_string(dialog_->Task().Checksum()));
            EXPECT_EQ(entries.Entries().at(1).value, "Setup Tool.exe");
            // The trailer holds the product name and the checksum, but no entry 21.
            EXPECT_EQ(entries.Entries().count(21), 0u);
        }
        EXPECT_EQ(fe_->Text(Control::MainButton), "&Install");
        EXPECT_EQ(Setting("Status"), kStatusComplete);
        std::remove(product.c_str());
    }
}

TEST_F(MainDialog, AProductWhosePayloadCannotBeTakenOutStaysAsDownloaded)
{
    OpenDialog();
    const std::string stub = CopyOfProgram(stamp_, "stub");
    WriteFileBytes(stamp_.File("payload.bin"), PatternBytes(100000, 4));
    const std::string product = DownloadsFile("Setup.exe");
    // The wrap command builds a product from the stub and the payload, together with a descriptor
    // that names the payload.
    ASSERT_EQ(Stamp({"wrap", NativePath(stub), NativePath(stamp_.File("payload.bin")), NativePath(product)}).status, 0);
    // The download came short of the payload the descriptor names.
    std::filesystem::resize_file(product, uint64_t(FileSize(product) - 10));
    const std::string downloaded = ReadFileBytes(product);
    dialog_->Session().request.finalPath = product;
    CompleteDownload(*dialog_, uint32_t(downloaded.size()), dialog_->Task().Checksum());
    fe_->Pump();
    EXPECT_TRUE(ReadFileBytes(product) == downloaded);
    // The failed take-out leaves the product byte for byte as downloaded and no .tmp file beside
    // it; the button offers Re-try.
    EXPECT_FALSE(PathExists(product + ".tmp"));
    EXPECT_EQ(fe_->Text(Control::MainButton), "Re&try");
    EXPECT_NE(Setting("Status"), kStatusComplete);
}

// What cannot carry resources (a package, a text file, a file that only
// starts like a program) is complete as downloaded, with nothing left beside it.
TEST_F(MainDialog, AProductThatIsNoProgramIsCompleteAsDownloaded)
{
    OpenDialog();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"Setup.msi", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + PatternBytes(70000, 5)},
        {"ReadMe.txt", "Read me first.\r\n"},
        {"Short.exe", "MZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            UserSettingsStore settings;
            settings.SetStatus(kProductKey, kStatusNotStarted);
            ASSERT_TRUE(settings.Save());
        }
        const std::string product = DownloadsFile(c.name);
        WriteFileBytes(product, c.bytes);
        dialog_->Session().request.finalPath = product;
        // The size passed is the file's own, so completion accepts the file as downloaded.
        CompleteDownload(*dialog_, c.bytes.size(), 0x1234);
        fe_->Pump();
        EXPECT_EQ(fe_->Text(Control::MainButton), "&Install");
        EXPECT_EQ(Setting("Status"), kStatusComplete);
        EXPECT_TRUE(ReadFileBytes(product) == c.bytes);
        // Nothing named like the product plus a suffix, such as a temporary copy, may be left in
        // the folder.
        for (const auto& entry : std::filesystem::directory_iterator(downloads_.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name.rfind(std::string(c.name) + ".", 0), 0u) << name;
        }
    }
}

// A wrapped product is stamped, and its descriptor still finds its payload.
TEST_F(MainDialog, AWrappedProductIsStampedAndItsDescriptorStillFindsItsPayload)
{
    OpenDialog();
    const std::string stub = CopyOfProgram(stamp_, "stub");
    // One MiB plus three bytes, so the payload does not end on a round size.
    const std::string payload = PatternBytes((1 << 20) + 3, 9);
    WriteFileBytes(stamp_.File("payload.bin"), payload);
    const std::string product = DownloadsFile("Setup.exe");
    ASSERT_EQ(Stamp({"wrap", NativePath(stub), NativePath(stamp_.File("payload.bin")), NativePath(product)}).status, 0);
    dialog_->Session().request.finalPath = product;
    constexpr uint32_t kChecksum = 0x8badf00d;
    CompleteDownload(*dialog_, uint64_t(FileSize(product)), kChecksum);
    fe_->Pump();
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Install");
    EXPECT_TRUE(IsStampedWith(product, kChecksum));
    std::string descriptor, name;
    ASSERT_TRUE(ReadProductFileBlock(product, IDR_PAYLOAD_DESCRIPTOR, descriptor));
    // After stamping, the descriptor read from the product still takes out exactly the original
    // payload.
    ASSERT_EQ(PayloadFile().ExtractPayload(product, descriptor, stamp_.File("taken")), PayloadResult::Ok);
    EXPECT_TRUE(ReadFileBytes(stamp_.File("taken")) == payload);
    ASSERT_TRUE(ReadProductFileBlock(product, IDR_PRODUCT_NAME, name));
    EXPECT_EQ(name, "Setup Tool.exe");
    // The stamped product still starts and exits with status 0.
    EXPECT_EQ(RunProduct(product, {"1"}).status, 0);
    EXPECT_FALSE(PathExists(product + ".tmp"));
}

TEST_F(MainDialog, ProductIsStampedWithConfigurationAndChecksum)
{
    // The product is a program that prints the blocks stamped into it, so the stamping can be
    // checked from inside.
    productBytes_ = ReadFileBytes(HAULMARK_RESOURCE_PRINTER);
    StartServers();
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("&Install"));
    const std::string product = DownloadsFile("Setup.exe");
    std::string block;
    ASSERT_TRUE(ReadProductFileBlock(product, IDR_PAYLOAD_CRC, block));
    EXPECT_EQ(block, std::to_string(Crc32Of(productBytes_)));
    ASSERT_TRUE(ReadProductFileBlock(product, IDR_PRODUCT_NAME, block));
    EXPECT_EQ(block, "Setup Tool.exe");
    // Stamping leaves the product's images the same as those of the window's own program.
    ExpectSameImages(ownProgram_, product);
    // It still runs, and finds what was stamped into it itself.
    const CommandResult ran = RunProduct(product, {"30", "1"});
    EXPECT_EQ(ran.status, 0);
#ifdef _WIN32
    EXPECT_EQ(ran.out, "block 30: [" + std::to_string(Crc32Of(productBytes_)) +
                           "]\nblock 1: [Setup Tool.exe]\nbitmap 5: there\nicon group 1: there\n");
#else
    EXPECT_NE(ran.out.find("string 1: Setup Tool.exe\n"), std::string::npos) << ran.out;
#endif
}

#ifndef _WIN32
// Links in the way of the images are a hazard of the Linux folders; on
// Windows making them takes a right a user does not have.
TEST_F(MainDialog, SharedSettingsModeRecordsTheProductAndFetchesBranding)
{
    // Someone left links under the names of the images' partial files.
    const std::string offerFolder = home_.File("common/Kestrova/Resource/") + kOfferId + "/";
    // Links named like the images' partial files point at a file outside the folder, and the
    // download must not write through them.
    ASSERT_TRUE(CreateFolderPath(offerFolder));
    const std::string victim = home_.File("victim");
    WriteFileBytes(victim, "kept");
    for (const char* name : {"banner.QZR", "mark.QZR"})
        ASSERT_EQ(symlink(victim.c_str(), (offerFolder + name).c_str()), 0);
    WriteFileBytes(root_.File("banner.bmp"), "banner bytes");
    WriteFileBytes(root_.File("mark.bmp"), "watermark bytes");
    // Block 20 set to 1 selects the mode this test checks, in which branding goes to the shared
    // settings.
    config_[20] = "1";
    config_[31] = "7d1e2f3a-4b5c-4d6e-8f9a-0b1c2d3e4f5a";
    StartNginx();
    StartServers("<Download Id=\"" + std::string(kDownloadId) + "\"><Location URL=\"" + nginx_.Url("/Setup.exe") +
                 "\"/><Resource Type=\"Banner\" URL=\"" + nginx_.Url("/banner.bmp") +
                 "\"/><Resource Type=\"Watermark\" URL=\"" + nginx_.Url("/mark.bmp") + "\"/></Download>");
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("&Install"));
    EXPECT_EQ(ReadFileBytes(offerFolder + "banner.bmp"), "banner bytes");
    EXPECT_EQ(ReadFileBytes(offerFolder + "mark.bmp"), "watermark bytes");
    // Nothing was written through the links; the images are files of their own.
    EXPECT_EQ(ReadFileBytes(victim), "kept");
    struct stat banner;
    // lstat does not follow links, so a regular file here shows the link was replaced and not
    // written through.
    ASSERT_EQ(lstat((offerFolder + "banner.bmp").c_str(), &banner), 0);
    EXPECT_TRUE(S_ISREG(banner.st_mode));
    const std::string shared = ReadFileBytes(home_.File("common/Kestrova/Shared_Settings.xml"));
    for (const std::string& expected :
         {std::string("<Banner Path=\"") + offerFolder + "banner.bmp\" />",
          std::string("<Watermark Path=\"") + offerFolder + "mark.bmp\" />", std::string("<Offer Id=\"") + kOfferId,
          std::string("<SupportEmai Id=\"help@retail.example\" />"),
          std::string("<Brand Id=\"7d1e2f3a-4b5c-4d6e-8f9a-0b1c2d3e4f5a\" />")})
        EXPECT_NE(shared.find(expected), std::string::npos) << expected << "\n" << shared;
    // Nothing was stamped into the product in this mode.
    std::string crc;
    // In this mode the product gets no checksum block.
    EXPECT_FALSE(ReadProductFileBlock(DownloadsFile("Setup.exe"), IDR_PAYLOAD_CRC, crc));
}
#endif

TEST_F(MainDialog, BrandingNamesFromTheServerCannotLeaveTheOfferFolder)
{
    config_[20] = "1";
    StartNginx();
    StartServers("<Download Id=\"" + std::string(kDownloadId) + "\"><Location URL=\"" + nginx_.Url("/Setup.exe") +
                 "\"/><Resource Type=\"Banner\" URL=\"" + nginx_.Url("/..") +
                 "\"/><Resource Type=\"Watermark\" URL=\"" + nginx_.Url("/mark.bmp") + "\"/></Download>");
    OpenDialog();
    Press(Control::MainButton);
    // The download itself still completes despite the bad image name.
    ASSERT_TRUE(WaitForButton("&Install"));
    EXPECT_FALSE(PathExists(home_.File("common/Kestrova/Resource/..")) &&
                 PathExists(home_.File("common/Kestrova/Resource/mark.bmp")));
    // The watermark, though its own name is plain, is not written into the offer folder either.
    EXPECT_FALSE(PathExists(home_.File("common/Kestrova/Resource/") + kOfferId + "/mark.bmp"));
}

}  // namespace
}  // namespace haulmark::test
