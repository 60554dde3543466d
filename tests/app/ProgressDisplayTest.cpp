/*
 * Checks how sizes are written and how ProgressDisplay::UpdateProgress turns a byte count into a
 * session percent, a progress bar position and a status line on a scripted front end. Each case
 * builds a fresh ScriptedFrontEnd, DownloadSession and ProgressDisplay, then reads the results
 * back from the front end and the session. The session clock holds when the current transfer
 * stretch began and how many bytes it had then, and the expected times remaining come from that
 * stretch's rate. The refresh and pause tests feed several reports in order through one display.
 */
#include <gtest/gtest.h>

#include "app/ProgressDisplay.h"
#include "support/ScriptedFrontEnd.h"

namespace haulmark {
namespace {

using test::ScriptedFrontEnd;

TEST(FormatSize, ShowsKilobytesMegabytesAndGigabytesWithOneDecimal)
{
    // Sizes are truncated to whole kilobytes, so 1023 bytes shows 0 KB; 1048576 bytes is still
    // 1024 KB, while 1049600, one kilobyte more, is the first shown in megabytes.
    const struct {
        uint32_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},
        {1023, "0 KB"},
        {1048575, "1023 KB"},
        {1048576, "1024 KB"},
        {1049600, "1 MB"},
        {1572864, "1.5 MB"},
        {27080539, "25.8 MB"},
        {6290432, "6 MB"},        // 6143 KB: 1023 KB past 5 MB rounds up
        {1073741824, "1 GB"},
        {2146435072, "2 GB"},     // 2047 MB rounds up
        {4294967295u, "4 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

// One report to a fresh display; the status line held "previous" before.
struct Report {
    const char* name;
    int64_t startTime;
    uint32_t bytesAtStart;
    uint32_t done;
    uint32_t total;
    int64_t now;
    // percentDone is expected after a session seeded with 7, so 7 means the percent was left
    // alone; bar is the front end's progress position.
    int percentDone;
    int bar;
    const char* status;
};

TEST(ProgressDisplay, ReportSetsPercentBarAndTimeRemaining)
{
    // For an hour left, 10240 bytes in the stretch's 10 seconds give 1024 bytes a second, so the
    // 3686400 bytes still to go take 3600 seconds; 1010240 of 4696640 is 21.5 %, shown as 21. A
    // leftover of 119 seconds reads as 1 minute, so minutes are truncated.
    const Report reports[] = {
        {"same second as the start", 100, 0, 50, 100, 100, 50, 0, "previous"},
        {"fewer bytes than seconds", 0, 0, 500, 1000, 1000, 50, 50, ""},
        // The download began again from zero: a new stretch starts now.
        {"fewer bytes than at the start", 0, 5000, 4000, 10000, 10, 40, 0, "previous"},
        {"an hour left", 0, 1000000, 1010240, 4696640, 10, 21, 21,
         "1 hour and 0 minutes remaining. (21%) 986 KB of 4.4 MB"},
        {"two hours five minutes left", 0, 1000000, 1010240, 8690240, 10, 11, 11,
         "2 hours and 5 minutes remaining. (11%) 986 KB of 8.2 MB"},
        {"119 seconds left", 0, 1000000, 1010240, 1132096, 10, 89, 89,
         "1 minute remaining. (89%) 986 KB of 1 MB"},
        {"120 seconds left", 0, 1000000, 1010240, 1133120, 10, 89, 89,
         "2 minutes remaining. (89%) 986 KB of 1 MB"},
        {"59 seconds left", 0, 1000000, 1010240, 1070656, 10, 94, 94,
         "Under a minute remaining. (94%) 986 KB of 1 MB"},
        {"completion", 0, 0, 27080539, 27080539, 20, 100, 100,
         "Under a minute remaining. (100%) 25.8 MB of 25.8 MB"},
        {"29 of 100 is 29 %", 0, 0, 29, 100, 1, 29, 29, "Under a minute remaining. (29%) 0 KB of 0 KB"},
        {"half of 4 GB without overflow", 0, 0, 2147483648u, 4294967295u, 1, 50, 50,
         "Under a minute remaining. (50%) 2 GB of 4 GB"},
        {"more than the total counts as complete", 0, 0, 150, 100, 1, 100, 100,
         "Under a minute remaining. (100%) 0 KB of 0 KB"},
        {"a total of 0 changes nothing", 0, 0, 50, 0, 10, 7, 0, "previous"},
    };
    for (const Report& r : reports) {
        SCOPED_TRACE(r.name);
        ScriptedFrontEnd fe;
        // Seeding the status lets a case tell an untouched line from one that was rewritten or
        // cleared.
        fe.SetItemText(Control::Status, "previous");
        DownloadSession session;
        session.percentDone = 7;
        session.clock.transferStartTime = r.startTime;
        session.clock.bytesAtTransferStart = r.bytesAtStart;
        ProgressDisplay display;
        // With no time elapsed, a count below the stretch's start, or a total of 0, the bar stays
        // 0 and the status keeps "previous"; below one byte a second the status is emptied
        // instead.
        display.UpdateProgress(fe, session, r.done, r.total, r.now);
        EXPECT_EQ(session.percentDone, r.percentDone);
        EXPECT_EQ(fe.ProgressPosition(), r.bar);
        EXPECT_EQ(fe.Text(Control::Status), r.status);
    }
}

TEST(ProgressDisplay, StatusLineWaitsForANewPercentOrTheRefreshCounter)
{
    ScriptedFrontEnd fe;
    DownloadSession session;
    ProgressDisplay display;
    const uint32_t total = 1000000;

    // 0 % at first: the counter starts at 50, which is not above it yet.
    display.UpdateProgress(fe, session, 1000, total, 1);
    EXPECT_EQ(fe.Text(Control::Status), "");
    display.UpdateProgress(fe, session, 3000, total, 3);
    // 3000 bytes in 3 seconds give 1000 bytes a second, so the 997000 left take 997 seconds, shown
    // as 16 minutes.
    EXPECT_EQ(fe.Text(Control::Status), "16 minutes remaining. (0%) 2 KB of 976 KB");

    // Reaching 10 % rewrites the line at once: 100000 bytes in 5 seconds leave 900000 bytes for 45
    // seconds.
    display.UpdateProgress(fe, session, 100000, total, 5);
    const std::string atTenPercent = "Under a minute remaining. (10%) 97 KB of 976 KB";
    EXPECT_EQ(fe.Text(Control::Status), atTenPercent);
    display.UpdateProgress(fe, session, 100001, total, 20);  // counter 20
    EXPECT_EQ(fe.Text(Control::Status), atTenPercent);
    display.UpdateProgress(fe, session, 100002, total, 40);  // counter 60
    EXPECT_EQ(fe.Text(Control::Status), atTenPercent);
    // Now the same percent is rewritten: 100003 bytes in 41 seconds is about 2439 bytes a second,
    // so 899997 bytes take about 369 seconds, 6 minutes.
    display.UpdateProgress(fe, session, 100003, total, 41);
    EXPECT_EQ(fe.Text(Control::Status), "6 minutes remaining. (10%) 97 KB of 976 KB");
    EXPECT_EQ(fe.ProgressPosition(), 10);

    display.UpdateProgress(fe, session, 110000, total, 42);  // a new percent shows at once
    EXPECT_EQ(fe.Text(Control::Status), "5 minutes remaining. (11%) 107 KB of 976 KB");
    EXPECT_EQ(fe.ProgressPosition(), 11);
}

// 50 % in 30 seconds, then ten minutes paused: what remains is still about
// 30 seconds of transfer, whether the pause came from the buyer or from a
// wait before another attempt; a restart from zero is measured anew.
TEST(ProgressDisplay, TimeRemainingCountsOnlyTimeSpentTransferring)
{
    constexpr uint64_t kTotal = 100u << 20;
    const struct {
        const char* name;
        bool pause;
        const char* status;
    } cases[] = {
        {"paused ten minutes", true, "Under a minute remaining. (60%) 60 MB of 100 MB"},
        {"never paused: the ten minutes count", false, "7 minutes remaining. (60%) 60 MB of 100 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFrontEnd fe;
        DownloadSession session;
        ProgressDisplay display;
        // The stretch starts at time 1000, so the first report sees 50 MB moved in 30 seconds.
        session.clock.Begin(0, 1000);
        display.UpdateProgress(fe, session, kTotal / 2, kTotal, 1030);
        // Paused, the report at 1636 finds 10 MB moved in 6 seconds, leaving 40 MB for 24 seconds;
        // unpaused, 60 MB over 636 seconds leaves 40 MB for 424 seconds, shown as 7 minutes.
        if (c.pause) {
            session.clock.restartPending = true;  // paused: the first report after it begins a stretch
            display.UpdateProgress(fe, session, kTotal / 2, kTotal, 1630);
            display.UpdateProgress(fe, session, kTotal * 6 / 10, kTotal, 1636);
        } else {
            display.UpdateProgress(fe, session, kTotal * 6 / 10, kTotal, 1636);
        }
        EXPECT_EQ(fe.Text(Control::Status), c.status);
    }
}

}  // namespace
}  // namespace haulmark
