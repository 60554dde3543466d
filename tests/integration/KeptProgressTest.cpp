// What a transfer keeps when it cannot finish (an outage, an error answer, a
// full disk, a failed move, a crash), and what a later start makes of it.

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "download/PartialFile.h"
#include "download/ProgressRecord.h"
#include "integration/TransferFixture.h"
#include "support/SmallDisk.h"

namespace haulmark::test {
namespace {

class KeptProgress : public TransferTaskTest {
protected:
    // Starts a task that keeps its progress, as the program's window does.
    void BeginKeeping(TransferTask& task, TransferEvents& events, const DownloadRequest& request,
                      const TransferTiming& timing = QuickTiming())
    {
        task.SetKeepProgress(true);
        task.SetTiming(timing);
        TransferInfo info;
        ASSERT_EQ(task.Start(request, &info, &events, &TransferEvents::Callback), StartResult::Ready);
        ASSERT_EQ(task.Go(), 0);
    }

    // Waits until some of the file has arrived.
    void AwaitSomeBytes(TransferEvents& events)
    {
        for (int i = 0; i < 3000 && events.LastBytesDone() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(events.LastBytesDone(), 0u);
    }

    // What the partial file on disk says it holds.
    uint32_t HeldBytes()
    {
        TransferInfo info;
        EXPECT_TRUE(ReadPartialProgress(partialPath_, info)) << "no resumable partial file";
        return info.bytesDone;
    }

    // A new task resumes the partial file from url and finishes the download.
    void ResumeToTheEnd(const std::string& url)
    {
        TransferTask task;
        TransferEvents events;
        BeginKeeping(task, events, MakeRequest(url, finalPath_, /*resume=*/true));
        EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
        ExpectCompleteProduct(task);
    }

    // The Range of the last GET in a server's log lines ("-" for none).
    static std::string LastRange(const std::vector<std::string>& lines)
    {
        const std::vector<std::string> gets = LinesStartingWith(lines, "GET ");
        if (gets.empty())
            return "(no GET)";
        std::istringstream words(gets.back());
        std::string method, target, range;
        words >> method >> target >> range;
        return range;
    }

    static std::string RangeFrom(uint64_t start) { return "bytes=" + std::to_string(start) + "-"; }

    // Waits until the record beside the partial file names a synced point.
    ProgressRecord AwaitSyncedRecord()
    {
        ProgressRecord record;
        for (int i = 0; i < 3000; ++i) {
            if (ReadProgressRecord(ProgressRecordPath(partialPath_), record) && record.synced.bytes > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return record;
    }
};

TEST_F(KeptProgress, AnOutageLongerThanTheRetriesKeepsWhatArrived)
{
    nginx_.LimitRate(long(kFileSize / 3));
    StartNginx();
    TransferTask task;
    TransferEvents events;
    BeginKeeping(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_));
    AwaitSomeBytes(events);
    nginx_.Stop();
    ASSERT_EQ(events.WaitForEnd(), TransferEvent::Failed);
    EXPECT_EQ(task.LastFailure().fault, TransferFault::Connection);
    EXPECT_EQ(task.LastFailure().keptPartialPath, partialPath_);
    const uint32_t held = HeldBytes();
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, kFileSize);
    EXPECT_TRUE(ReadFileBytes(partialPath_).compare(0, held, content_, 0, held) == 0);

    nginx_.LimitRate(0);
    StartNginx();
    ResumeToTheEnd(nginx_.Url("/Product.exe"));
    EXPECT_EQ(LastRange(nginx_.Requests()), RangeFrom(held));
}

TEST_F(KeptProgress, AnErrorAnswerToAResumedRequestKeepsTheEarlierProgress)
{
    StartFaultServer();
    const uint32_t held = StopAfterFirstChunk(faults_.Url("/files/Product.exe"));
    TransferTask task;
    TransferEvents events;
    BeginKeeping(task, events, MakeRequest(faults_.Url("/files/Product.exe?rangestatus=403"), finalPath_, true));
    ASSERT_EQ(events.WaitForEnd(), TransferEvent::Failed);
    EXPECT_EQ(task.LastFailure().fault, TransferFault::ServerAnswer);
    EXPECT_EQ(task.LastFailure().status, 403);
    EXPECT_EQ(HeldBytes(), held);

    ResumeToTheEnd(faults_.Url("/files/Product.exe"));
    EXPECT_EQ(LastRange(faults_.Requests()), RangeFrom(held));
}

// Busy answers are asked again like cuts, after the wait the server asks for
// (up to a cap); the worker tells how long it waits.
TEST_F(KeptProgress, BusyAnswersAreAskedAgainAfterTheServersRetryAfter)
{
    StartFaultServer();
    const struct {
        const char* query;
        unsigned capMs;
        unsigned announcedSeconds;  // the first wait announced
    } cases[] = {
        {"rangestatusonce=503&retryafter=2", 60000, 2},
        {"rangestatusonce=429&retryafter=3600", 1000, 1},
        {"rangestatusonce=502", 60000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const uint32_t held = StopAfterFirstChunk(faults_.Url("/files/Product.exe"));
        TransferTiming timing = QuickTiming();
        timing.retryAfterCapMs = c.capMs;
        TransferTask task;
        TransferEvents events;
        unsigned announced = 0;
        long status = 0;
        events.onRetrying = [&] {
            if (announced == 0) {
                announced = task.CurrentRetryWait().seconds;
                status = task.CurrentRetryWait().status;
            }
        };
        const std::string target = std::string("/files/Product.exe?") + c.query;
        BeginKeeping(task, events, MakeRequest(faults_.Url(target), finalPath_, true), timing);
        ASSERT_EQ(events.WaitForEnd(), TransferEvent::Complete);
        ExpectCompleteProduct(task);
        EXPECT_EQ(announced, c.announcedSeconds);
        EXPECT_EQ(status, std::atol(std::strchr(c.query, '=') + 1));
        EXPECT_EQ(CountMatching(faults_.Requests(), "GET " + target + " " + RangeFrom(held)), 2);
        std::remove(finalPath_.c_str());
    }
}

TEST_F(KeptProgress, AFullDiskKeepsWhatFitAndSaysWhy)
{
    SmallDisk disk(downloads_.path(), "1m");
    if (!disk.Mounted())
        GTEST_SKIP() << "needs the right to mount a small tmpfs";
    StartNginx();
    TransferTask task;
    TransferEvents events;
    BeginKeeping(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_));
    ASSERT_EQ(events.WaitForEnd(), TransferEvent::Failed);
    EXPECT_EQ(task.LastFailure().fault, TransferFault::DiskFull) << "error " << task.LastFailure().error;
    EXPECT_EQ(task.LastFailure().keptPartialPath, partialPath_);
    const uint32_t held = HeldBytes();
    EXPECT_GT(held, 0u);

    ASSERT_TRUE(disk.Resize("16m"));
    ResumeToTheEnd(nginx_.Url("/Product.exe"));
    EXPECT_EQ(LastRange(nginx_.Requests()), RangeFrom(held));
}

TEST_F(KeptProgress, AFailedMoveKeepsTheWholeDownloadForAStartThatOnlyMovesIt)
{
    StartNginx();
    TransferTask task;
    TransferEvents events;
    task.SetKeepProgress(true);
    task.SetTiming(QuickTiming());
    TransferInfo info;
    ASSERT_EQ(task.Start(MakeRequest(nginx_.Url("/Product.exe"), finalPath_), &info, &events,
                         &TransferEvents::Callback),
              StartResult::Ready);
    // Something takes the final name while the download runs.
    ASSERT_TRUE(std::filesystem::create_directory(finalPath_));
    ASSERT_EQ(task.Go(), 0);
    ASSERT_EQ(events.WaitForEnd(), TransferEvent::Failed);
    EXPECT_EQ(task.LastFailure().fault, TransferFault::MoveFailed);
    EXPECT_EQ(HeldBytes(), kFileSize);

    ASSERT_TRUE(std::filesystem::remove(finalPath_));
    const size_t getsBefore = LinesStartingWith(nginx_.Requests(), "GET ").size();
    ResumeToTheEnd(nginx_.Url("/Product.exe"));
    EXPECT_EQ(LinesStartingWith(nginx_.Requests(), "GET ").size(), getsBefore);
}

TEST_F(KeptProgress, ARemovedFolderEndsTheTransferBeforeTheFileHasArrived)
{
    nginx_.LimitRate(long(kFileSize / 4));
    StartNginx();
    const std::string folder = downloads_.File("sub");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    finalPath_ = (std::filesystem::path(folder) / "Product.exe").string();
    TransferTask task;
    TransferEvents events;
    BeginKeeping(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_));
    AwaitSomeBytes(events);
    // Removed natively: under Wine as on Linux, the open file goes with it.
    ASSERT_EQ(RunCommand({"rm", "-rf", NativePath(folder)}), 0);
    ASSERT_EQ(events.WaitForEnd(), TransferEvent::Failed);
    EXPECT_EQ(task.LastFailure().fault, TransferFault::FileRemoved);
    EXPECT_TRUE(task.LastFailure().keptPartialPath.empty());
    EXPECT_LT(events.LastBytesDone(), kFileSize);
}

TEST_F(KeptProgress, ARunningDownloadKeepsItsRecordUpToDate)
{
    // Slow enough that the first sync comes long before the end, also where
    // syncing is slow (under Wine).
    nginx_.LimitRate(long(kFileSize / 10));
    StartNginx();
    TransferTiming timing = QuickTiming();
    timing.progressRecordMs = 50;
    TransferTask task;
    TransferEvents events;
    BeginKeeping(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_), timing);
    const std::string recordPath = ProgressRecordPath(partialPath_);
    ProgressRecord record = AwaitSyncedRecord();
    ASSERT_GT(record.synced.bytes, 0u);
    EXPECT_LE(record.synced.bytes, record.written.bytes);
    EXPECT_LT(record.written.bytes, kFileSize);
    EXPECT_EQ(record.written.crc, Crc32Of(content_.substr(0, record.written.bytes)));
    EXPECT_EQ(record.synced.crc, Crc32Of(content_.substr(0, record.synced.bytes)));
    EXPECT_EQ(record.url, nginx_.Url("/Product.exe"));
    EXPECT_EQ(record.info.totalSize, kFileSize);

    // At the end it names the whole payload, for a start that finds the
    // download cut short after its last byte.
    ASSERT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ASSERT_TRUE(ReadProgressRecord(recordPath, record));
    EXPECT_EQ(record.written.bytes, kFileSize);
    EXPECT_EQ(record.written.crc, Crc32Of(content_));
}

// Once stopped, the file is free for the window to discard at once, though
// the record's thread may still be syncing it.
TEST_F(KeptProgress, AStoppedTransferLeavesItsFileFree)
{
    // Slow enough that the first sync comes long before the end, also where
    // syncing is slow (under Wine); the test stops the download anyway.
    nginx_.LimitRate(long(kFileSize / 20));
    StartNginx();
    TransferTiming timing = QuickTiming();
    timing.progressRecordMs = 20;
    TransferTask task;
    TransferEvents events;
    BeginKeeping(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_), timing);
    AwaitSomeBytes(events);
    // The record's thread has synced the file through a descriptor of its own.
    ASSERT_GT(AwaitSyncedRecord().synced.bytes, 0u);
    ASSERT_EQ(task.Stop(), 0);
    ASSERT_EQ(events.WaitForEnd(), TransferEvent::Stopped);
    EXPECT_TRUE(DiscardPartialFile(partialPath_));
    EXPECT_FALSE(PathExists(partialPath_));
    EXPECT_FALSE(PathExists(ProgressRecordPath(partialPath_)));
}

// A download that ended without a stop (a kill) has no header; its record
// tells how far it got, and the file is checked against the record's points
// before the download goes on.
TEST_F(KeptProgress, AResumeFromTheRecordGoesOnFromTheLastPointTheFileStillHolds)
{
    StartNginx();
    constexpr uint64_t kWritten = 1000000, kSynced = 400000;
    const struct {
        const char* name;
        size_t fileBytes;
        long flipAt;  // a byte that changed, or -1
        std::string range;
    } cases[] = {
        {"all there", kWritten, -1, RangeFrom(kWritten)},
        {"shorter than written", 700000, -1, RangeFrom(kSynced)},
        {"changed after the synced point", kWritten, 600000, RangeFrom(kSynced)},
        {"changed before the synced point", kWritten, 100, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string held = content_.substr(0, c.fileBytes);
        if (c.flipAt >= 0)
            held[size_t(c.flipAt)] ^= 0x5A;
        WriteFileBytes(partialPath_, held);
        ProgressRecord record;
        record.written = {kWritten, Crc32Of(content_.substr(0, kWritten))};
        record.synced = {kSynced, Crc32Of(content_.substr(0, kSynced))};
        record.info.rangeSupport = 1;
        record.info.totalSize = kFileSize;
        record.finalPath = finalPath_;
        record.url = nginx_.Url("/Product.exe");
        ASSERT_TRUE(WriteProgressRecord(ProgressRecordPath(partialPath_), record, false));
        // No URL in the request: the record's is used.
        ResumeToTheEnd("");
        EXPECT_EQ(LastRange(nginx_.Requests()), c.range);
        std::remove(finalPath_.c_str());
    }
}

TEST_F(KeptProgress, ASecondTransferOfTheSameDownloadChangesNothing)
{
    nginx_.LimitRate(long(kFileSize / 2));
    StartNginx();
    TransferTask first;
    TransferEvents events;
    const DownloadRequest request = MakeRequest(nginx_.Url("/Product.exe"), finalPath_);
    BeginKeeping(first, events, request);
    AwaitSomeBytes(events);
    for (bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resuming" : "new");
        DownloadRequest again = request;
        again.resume = resume ? 1 : 0;
        TransferTask second;
        TransferEvents secondEvents;
        TransferInfo info;
        EXPECT_EQ(second.Start(again, &info, &secondEvents, &TransferEvents::Callback), StartResult::AlreadyRunning);
    }
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(first);
}

// A pause asked for as the last byte arrives is too late to hold anything:
// the download completes.
TEST_F(KeptProgress, APauseWithTheLastByteCompletesTheDownload)
{
    StartNginx();
    TransferTask task;
    TransferEvents events;
    events.onProgress = [&](uint32_t bytesDone) {
        if (bytesDone == kFileSize)
            task.Pause();
    };
    BeginKeeping(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_));
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(task);
}

// An owner whose callback throws does not end the program: the transfer
// fails with what was thrown, and the owner hears it.
TEST_F(KeptProgress, AnOwnerWhoseCallbackThrowsHearsAFailure)
{
    nginx_.LimitRate(long(kFileSize / 2));
    StartNginx();
    struct Owner {
        TransferEvents events;
        static void Callback(void* self, TransferEvent event, uint64_t done, uint64_t total)
        {
            static_cast<Owner*>(self)->events.Callback(&static_cast<Owner*>(self)->events, event, done, total);
            if (event == TransferEvent::Progress)
                throw std::runtime_error("the owner's own fault");
        }
    } owner;
    TransferTask task;
    task.SetTiming(QuickTiming());
    TransferInfo info;
    ASSERT_EQ(task.Start(MakeRequest(nginx_.Url("/Product.exe"), finalPath_), &info, &owner, &Owner::Callback),
              StartResult::Ready);
    ASSERT_EQ(task.Go(), 0);
    EXPECT_EQ(owner.events.WaitForEnd(), TransferEvent::Failed);
    EXPECT_EQ(task.LastFailure().fault, TransferFault::Unexpected);
    EXPECT_EQ(task.LastFailure().detail, "the owner's own fault");
    EXPECT_EQ(task.State(), TransferState::Idle);
}

// Pause, Resume and Pause back to back: the task holds, whether or not the
// worker had gone on in between, and resumes from where it holds.
TEST_F(KeptProgress, APauseRightAfterAResumeHoldsTheTransferAgain)
{
    nginx_.LimitRate(long(kFileSize / 3));
    StartNginx();
    TransferTask task;
    TransferEvents events;
    BeginKeeping(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_));
    AwaitSomeBytes(events);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(task.Pause(), 0);
        ASSERT_EQ(task.Resume(), 0);
        ASSERT_EQ(task.Pause(), 0);
        EXPECT_EQ(task.State(), TransferState::Paused);
        ASSERT_EQ(task.Resume(), 0);
        EXPECT_EQ(task.State(), TransferState::Transferring);
    }
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(task);
}

}  // namespace
}  // namespace haulmark::test
