// The main window keeps a download through faults: a failure that keeps what
// was received, a completion cut short, a full disk while stamping, presses
// that come faster than the transfer follows them, and leaving right after
// a failure.

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/DialogFixture.h"
#include "app/ProductStamping.h"
#include "config/EmbeddedConfig.h"
#include "download/PartialFile.h"
#include "download/ProgressRecord.h"
#include "platform/FileSystem.h"
#include "support/SmallDisk.h"

namespace haulmark::test {
namespace {

using KeptDownload = DialogFixture;

std::vector<std::string> StatusLines(ScriptedFrontEnd& fe)
{
    return LinesStartingWith(fe.Transcript(), "Status: ");
}

// The value of the attribute whose opening (element, name and quote) is given.
std::string AttributeOf(const std::string& xml, const std::string& opening)
{
    const size_t at = xml.find(opening);
    if (at == std::string::npos)
        return "";
    const size_t from = at + opening.size();
    return xml.substr(from, xml.find('"', from) - from);
}

// Windows takes either separator in a path.
std::string SameSeparators(std::string path)
{
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Presses that come faster than the transfer follows them (a triple click,
// type-ahead): after each burst the button says what the task does, and once
// the download is complete Install starts the installer.
TEST_F(KeptDownload, TheButtonFollowsTheTaskThroughBackToBackPresses)
{
    productBytes_ = "#!/bin/sh\necho ran > installer-ran.txt\n" + std::string(3 * 1024 * 1024, '#') + "\n";
    nginx_.LimitRate(1024 * 1024);
    StartServers();
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_EQ(fe_->Text(Control::MainButton), "&Pause");
    const int bursts[] = {3, 2, 1, 4, 3, 5, 2, 3, 1, 3, 2, 3};
    for (int round = 0; round < 4; ++round) {
        for (int presses : bursts) {
            for (int i = 0; i < presses; ++i)
                dialog_->OnCommand(Control::MainButton);
            fe_->Pump();
            const std::string label = fe_->Text(Control::MainButton);
            if (label == "&Install")
                break;
            // A task that has ended is about to be shown complete.
            const TransferState state = dialog_->Task().State();
            if (state == TransferState::Idle)
                continue;
            if (label == "&Resume") {
                EXPECT_TRUE(dialog_->Session().paused);
                EXPECT_EQ(state, TransferState::Paused);
            } else {
                EXPECT_EQ(label, "&Pause");
                EXPECT_FALSE(dialog_->Session().paused);
                EXPECT_NE(state, TransferState::Paused);
            }
        }
    }
    if (fe_->Text(Control::MainButton) == "&Resume")
        Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("&Install"));
    EXPECT_EQ(ReadFileBytes(DownloadsFile("Setup.exe")), productBytes_);
    // More presses than needed: the first one launches.
    dialog_->OnCommand(Control::MainButton);
    dialog_->OnCommand(Control::MainButton);
    EXPECT_EQ(fe_->EndResult(), Answer::Ok);
    EXPECT_TRUE(WaitUntil([&] { return PathExists(DownloadsFile("installer-ran.txt")); }));
}

// A Pause pressed after the transfer failed but before the window showed it,
// then Cancel answered Yes: the window neither waits for ever nor takes the
// press for Re-try.
TEST_F(KeptDownload, LeavingRightAfterAFailureWithAPressPendingEnds)
{
    ASSERT_NO_FATAL_FAILURE(StartWithFaults("reset=100000&amp;noranges=1"));
    OpenDialog();
    dialog_->OnCommand(Control::MainButton);  // Start, without running what it posts
    ASSERT_EQ(fe_->Text(Control::MainButton), "&Pause");
    // The failure is posted to the window, which has not run it yet.
    for (int i = 0; i < 3000 && dialog_->Task().State() != TransferState::Idle; ++i)
        usleep(10000);
    ASSERT_EQ(dialog_->Task().State(), TransferState::Idle);
    dialog_->OnCommand(Control::MainButton);  // meant as Pause
    EXPECT_EQ(fe_->Text(Control::MainButton), "Re&try");
    EXPECT_EQ(devserver_.LogLines(1).size(), 1u);  // not taken for Re-try
    EXPECT_TRUE(dialog_->QueryExit(Answer::Yes));
    EXPECT_EQ(Setting("Status"), kStatusNotStarted);
    EXPECT_FALSE(PathExists(DownloadsFile("Setup.QZR")));
}

// The disk fills up: the window says so, keeps what fit, and Re-try goes on
// from there once there is room; leaving with Yes meanwhile keeps it for the
// next run.
TEST_F(KeptDownload, AFullDiskIsNamedAndReTryGoesOnFromWhatFit)
{
    SmallDisk disk(downloads_.path(), "1m");
    if (!disk.Mounted())
        GTEST_SKIP() << "needs the right to mount a small tmpfs";
    config_[9] = "1000";  // the free-space check passes
    StartServers();
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("Re&try"));
    EXPECT_EQ(fe_->Text(Control::Status), Strings::FailedDiskFull);
    EXPECT_GT(fe_->ProgressPosition(), 0);
    TransferInfo held;
    ASSERT_TRUE(ReadPartialProgress(DownloadsFile("Setup.QZR"), held));
    ASSERT_GT(held.bytesDone, 0u);

    // Leaving now keeps it as a stop would.
    EXPECT_TRUE(dialog_->QueryExit(Answer::Yes));
    EXPECT_EQ(Setting("Status"), kStatusInProgress);
    EXPECT_EQ(Setting("Tmp"), DownloadsFile("Setup.QZR"));

    ASSERT_TRUE(disk.Resize("16m"));
    OpenDialog();
    ASSERT_EQ(fe_->Text(Control::MainButton), "&Resume");
    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("&Install"));
    EXPECT_EQ(ReadFileBytes(DownloadsFile("Setup.exe")), productBytes_);
    const auto ranged = LinesStartingWith(nginx_.Requests(), "GET /Setup.exe bytes=" + std::to_string(held.bytesDone));
    EXPECT_EQ(ranged.size(), 1u);
}

TEST_F(KeptDownload, ReTryAfterAFailureResumesWhatWasReceived)
{
    // The first GET is cut; every request for more is refused.
    ASSERT_NO_FATAL_FAILURE(StartWithFaults("cutonce=300000&amp;rangestatus=403"));
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("Re&try"));
    EXPECT_EQ(fe_->Text(Control::Status),
              "**ERROR**-> The server refused the download (403). Please click Re-try to try again.");
    EXPECT_EQ(dialog_->Session().request.resume, 1);
    EXPECT_EQ(Setting("Status"), kStatusInProgress);
    TransferInfo held;
    ASSERT_TRUE(ReadPartialProgress(DownloadsFile("Setup.QZR"), held));
    EXPECT_EQ(held.bytesDone, 300000u);

    // Re-try asks for the rest only (and is refused again: the file stays).
    Press(Control::MainButton);
    ASSERT_TRUE(WaitUntil([&] { return LinesStartingWith(faults_.Requests(), "GET ").size() >= 3; }));
    ASSERT_TRUE(WaitForButton("Re&try"));
    const auto gets = LinesStartingWith(faults_.Requests(), "GET ");
    EXPECT_NE(gets.back().find(" bytes=300000- "), std::string::npos) << gets.back();
    ASSERT_TRUE(ReadPartialProgress(DownloadsFile("Setup.QZR"), held));
    EXPECT_EQ(held.bytesDone, 300000u);
}

TEST_F(KeptDownload, WaitsBeforeAskingAgainAreCountedDownInTheStatusLine)
{
    ASSERT_NO_FATAL_FAILURE(StartWithFaults("cutonce=200000&amp;rangestatusonce=503&amp;retryafter=2"));
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("&Install"));
    const std::vector<std::string> lines = StatusLines(*fe_);
    EXPECT_TRUE(Contains(lines, "Status: Connection lost. Retrying in 1 s.")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "Status: The server is busy (503). Retrying in 2 s."));
    EXPECT_TRUE(Contains(lines, "Status: The server is busy (503). Retrying in 1 s."));
    EXPECT_EQ(ReadFileBytes(DownloadsFile("Setup.exe")), productBytes_);
}

// The last byte arrived, then the program was killed before its completion
// ended: the next start finishes it, from the progress record, without the
// network.
TEST_F(KeptDownload, ACompletionCutShortIsFinishedByTheNextStart)
{
    const std::string product = ReadFileBytes(HAULMARK_RESOURCE_PRINTER);
    const uint32_t crc = Crc32Of(product);
    const std::string finalPath = DownloadsFile("Setup.exe"), partialPath = DownloadsFile("Setup.QZR");
    std::string stamped;
    {
        const std::string scratch = stamp_.File("stamped");
        WriteFileBytes(scratch, product);
        config_[22] = "https://127.0.0.1:1/unused";
        OpenDialog();  // a program with the configuration to stamp with
        ASSERT_TRUE(StampProduct(scratch, crc, nullptr));
        stamped = ReadFileBytes(scratch);
    }
    const struct {
        const char* name;
        std::string partial;  // "" for none
        std::string final;    // "" for none
        bool finishes;
    } cases[] = {
        {"before the move", product, "", true},
        {"before the move, with a header", product + "QZR001 and what follows", "", true},
        {"after the move", "", product, true},
        {"while stamping", "", product + std::string(5000, 'x'), true},
        {"after stamping", "", stamped, true},
        {"another file took the name", "", "someone else's file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(finalPath.c_str());
        std::remove(partialPath.c_str());
        if (!c.partial.empty())
            WriteFileBytes(partialPath, c.partial);
        if (!c.final.empty())
            WriteFileBytes(finalPath, c.final);
        ProgressRecord record;
        record.written = {product.size(), crc};
        record.synced = record.written;
        record.info.rangeSupport = 1;
        record.info.totalSize = uint32_t(product.size());
        record.info.bytesDone = uint32_t(product.size());
        record.finalPath = finalPath;
        record.url = "http://127.0.0.1:1/Setup.exe";
        ASSERT_TRUE(WriteProgressRecord(ProgressRecordPath(partialPath), record, false));
        {
            UserSettingsStore settings;
            settings.SetStatus(kProductKey, kStatusInProgress);
            settings.SetDir(kProductKey, finalPath);
            settings.SetTmp(kProductKey, partialPath);
            settings.SetCompleted(kProductKey, "99");
            ASSERT_TRUE(settings.Save());
        }
        OpenDialog();
        EXPECT_EQ(fe_->Text(Control::MainButton), c.finishes ? "&Install" : "&Start");
        EXPECT_FALSE(PathExists(ProgressRecordPath(partialPath)));
        if (!c.finishes) {
            EXPECT_EQ(ReadFileBytes(finalPath), c.final);
            continue;
        }
        EXPECT_EQ(Setting("Status"), kStatusComplete);
        EXPECT_FALSE(PathExists(partialPath));
        EXPECT_TRUE(IsStampedWith(finalPath, crc));
        EXPECT_TRUE(ReadFileBytes(finalPath) == stamped) << "not the product stamped once";
    }
}

// Stamping fails for want of room: Re-try finishes the product once there is
// some, without downloading it again, also from a server without byte ranges.
TEST_F(KeptDownload, AStampingThatFailsIsRetriedWithoutDownloadingAgain)
{
    SmallDisk disk(downloads_.path(), "8m");
    if (!disk.Mounted())
        GTEST_SKIP() << "needs the right to mount a small tmpfs";
    productBytes_ = ReadFileBytes(HAULMARK_RESOURCE_PRINTER);
    config_[7] = std::string(200000, 'L');  // a licence that needs room in the product
    config_[9] = "1000";
    ASSERT_NO_FATAL_FAILURE(StartWithFaults("noranges=1"));
    OpenDialog();
    // Room for the download and its record, not for the stamp.
    uint64_t free = 0;
    ASSERT_TRUE(FreeDiskSpace(downloads_.path(), free));
    const uint64_t page = 4096, needed = (productBytes_.size() + page - 1) / page * page + 3 * page;
    WriteFileBytes(DownloadsFile("filler"), std::string(size_t(free - needed), 'f'));

    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("Re&try"));
    EXPECT_EQ(fe_->Text(Control::Status).rfind("**ERROR**-> The download could not be finished: ", 0), 0u)
        << fe_->Text(Control::Status);
    EXPECT_EQ(ReadFileBytes(DownloadsFile("Setup.exe")), productBytes_);
    EXPECT_EQ(fe_->ProgressPosition(), 100);

    std::remove(DownloadsFile("filler").c_str());
    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("&Install"));
    EXPECT_TRUE(IsStampedWith(DownloadsFile("Setup.exe"), Crc32Of(productBytes_)));
    EXPECT_EQ(LinesStartingWith(faults_.Requests(), "GET ").size(), 1u);
    EXPECT_EQ(Setting("Status"), kStatusComplete);
}

// A pause during the wait before another attempt ends the countdown in the
// status line.
TEST_F(KeptDownload, APauseDuringAWaitEndsTheCountdown)
{
    ASSERT_NO_FATAL_FAILURE(StartWithFaults("cutonce=200000&amp;rangestatusonce=503&amp;retryafter=30"));
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_TRUE(WaitUntil([&] { return fe_->Text(Control::Status).rfind("The server is busy (503).", 0) == 0; }));
    Press(Control::MainButton);
    EXPECT_EQ(fe_->Text(Control::MainButton), "&Resume");
    ASSERT_TRUE(WaitUntil([&] { return fe_->Text(Control::Status).rfind("The server is busy", 0) != 0; }));
    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("&Install"));
    EXPECT_EQ(ReadFileBytes(DownloadsFile("Setup.exe")), productBytes_);
}

// The branding images come through a cut connection too: a wait before
// another attempt is not the end of an image's transfer.
TEST_F(KeptDownload, BrandingImagesSurviveACutConnection)
{
    WriteFileBytes(root_.File("banner.bmp"), PatternBytes(300000, 8));
    WriteFileBytes(root_.File("mark.bmp"), PatternBytes(200000, 9));
    config_[20] = "1";
    ASSERT_TRUE(faults_.Start(root_.path()));
    StartNginx();
    StartServers("<Download Id=\"" + std::string(kDownloadId) + "\"><Location URL=\"" + nginx_.Url("/Setup.exe") +
                 "\"/><Resource Type=\"Banner\" URL=\"" + faults_.Url("/files/banner.bmp?cutonce=100000") +
                 "\"/><Resource Type=\"Watermark\" URL=\"" + faults_.Url("/files/mark.bmp?cutonce=50000") +
                 "\"/></Download>");
    OpenDialog();
    Press(Control::MainButton);
    ASSERT_TRUE(WaitForButton("&Install"));
    // Named after the URLs' last parts, the fault queries cleaned into them.
    const std::string offerFolder = home_.File("common/Kestrova/Resource/") + kOfferId + "/";
    const std::string banner = offerFolder + "banner.bmpcutonce=100000", mark = offerFolder + "mark.bmpcutonce=50000";
    EXPECT_TRUE(ReadFileBytes(banner) == PatternBytes(300000, 8));
    EXPECT_TRUE(ReadFileBytes(mark) == PatternBytes(200000, 9));
    const std::string shared = ReadFileBytes(home_.File("common/Kestrova/Shared_Settings.xml"));
    EXPECT_EQ(SameSeparators(AttributeOf(shared, "<Watermark Path=\"")), SameSeparators(mark)) << shared;
}

}  // namespace
}  // namespace haulmark::test
