/*
 * Integration tests that run TransferTask against a real nginx, a fault server driven by query
 * options, and a proxy, then check return codes, the events TransferEvents records, the requests
 * each server logged and the files left on disk. Most tests hand a task and its events to the
 * fixture's Begin and block on WaitFor or WaitForEnd. Others call Start and Go by hand so they can
 * set timing first or check a refusal. Progress and end callbacks run on the worker thread, so
 * tests that pause, resume or take the file from inside them act in the middle of a transfer.
 * Tests that replace the server's file also replace content_ to match.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <gtest/gtest.h>
#include <thread>
#include <utime.h>

#include "download/PartialFile.h"
#include "integration/TransferFixture.h"
#include "support/ScopedEnv.h"

namespace haulmark::test {
namespace {

TEST_F(TransferTaskTest, DownloadsTheWholeFileOverHttpAndHttps)
{
    TempDir certificates;
    const TestCertificate certificate = MakeTestCertificate(certificates.path());
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        NginxServer server;
        ASSERT_TRUE(server.Start(root_.path(), tls ? &certificate : nullptr));
        // Names the test certificate as the trust bundle through the environment, so the https
        // round's query and transfer can verify nginx; it is unset again once the round ends so
        // later tests start without it.
        SetEnv("CURL_CA_BUNDLE", certificate.certificate);
        TransferTask task;
        TransferEvents events;
        TransferInfo info;
        // With &info, the query fills in the size and whether ranges are taken before any body
        // arrives.
        Begin(task, events, MakeRequest(server.Url("/Product.exe"), finalPath_), &info);
        EXPECT_EQ(info.totalSize, kFileSize);
        EXPECT_EQ(info.rangeSupport, 1);
        EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
        UnsetEnv("CURL_CA_BUNDLE");
        ExpectCompleteProduct(task);
        EXPECT_EQ(task.State(), TransferState::Idle);

        // Progress counts up to the total and arrives before Complete.
        uint32_t previous = 0;
        // Entries come in arrival order; each one, Complete included, must carry the full size,
        // and bytesDone may repeat but never fall, ending at kFileSize.
        for (const auto& entry : events.Entries()) {
            EXPECT_GE(entry.bytesDone, previous);
            EXPECT_EQ(entry.totalSize, kFileSize);
            previous = entry.bytesDone;
        }
        EXPECT_EQ(previous, kFileSize);
        // The first logged request must be the query's HEAD, with at least one GET after it.
        ASSERT_GE(server.Requests().size(), 2u);
        EXPECT_EQ(server.Requests()[0].rfind("HEAD /Product.exe - 200", 0), 0u);
    }
}

TEST_F(TransferTaskTest, ServerCertificateIsVerified)
{
    TempDir certificates;
    const TestCertificate certificate = MakeTestCertificate(certificates.path());
    StartNginx(&certificate);
    // With no trust bundle the self-made certificate cannot be verified, so the query fails and
    // nginx logs no request at all.
    UnsetEnv("CURL_CA_BUNDLE");
    TransferTask task;
    // Quick timing keeps the query's retries short on the way to QueryFailed.
    task.SetTiming(QuickTiming());
    TransferEvents events;
    TransferInfo info;
    EXPECT_EQ(task.Start(MakeRequest(nginx_.Url("/Product.exe"), finalPath_), &info, &events, &TransferEvents::Callback),
              StartResult::QueryFailed);
    EXPECT_TRUE(nginx_.Requests().empty());
}

TEST_F(TransferTaskTest, OnlyHttpAndHttpsAreFetched)
{
    for (const std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "dict://127.0.0.1/x"}) {
        TransferTask task;
        task.SetTiming(QuickTiming());
        TransferEvents events;
        TransferInfo info;
        // Every scheme other than http and https must fail at the query; the url in the message
        // names the failing case.
        EXPECT_EQ(task.Start(MakeRequest(url, finalPath_), &info, &events, &TransferEvents::Callback),
                  StartResult::QueryFailed)
            << url;
    }
}

TEST_F(TransferTaskTest, PauseAndResumeContinueFromBytesDone)
{
    StartNginx();
    TransferTask task;
    TransferEvents events;
    // The first Progress event pauses from the worker thread, so the pause lands after one chunk.
    events.onProgress = [&](uint32_t) { task.Pause(); };
    Begin(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_));
    ASSERT_TRUE(events.WaitFor(TransferEvent::Paused));
    EXPECT_EQ(task.State(), TransferState::Paused);
    // While paused, the partial file holds the received bytes alone. After a Stop, as the tests
    // below check, it also holds the header.
    const uint32_t done = events.LastBytesDone();
    EXPECT_EQ(FileSize(partialPath_), done);

    // Cleared before Resume, or every later chunk would pause again.
    events.onProgress = nullptr;
    ASSERT_EQ(task.Resume(), 0);
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(task);
    // Exactly two GETs: the first for the whole file, and after Resume one that asks for the range
    // from done onward and gets 206.
    const auto gets = LinesStartingWith(nginx_.Requests(), "GET");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0], "GET /Product.exe - 200");
    EXPECT_EQ(gets[1], "GET /Product.exe bytes=" + std::to_string(done) + "- 206");
}

TEST_F(TransferTaskTest, StopKeepsProgressForANewTaskThatResumesFromTheHeaderAlone)
{
    StartNginx();
    const std::string url = nginx_.Url("/Product.exe");
    const uint32_t done = StopAfterFirstChunk(url);
    // After Stop, the body bytes sit at the front of the partial file, as the next check reads
    // them, with the header after them. For example, done 65536 and a 120-byte header give 65536 +
    // 120 + 43 = 65699.
    EXPECT_EQ(FileSize(partialPath_), done + PartialHeaderLength(finalPath_, url) + 43);
    EXPECT_EQ(ReadFileBytes(partialPath_).substr(0, done), content_.substr(0, done));

    TransferTask task;
    TransferEvents events;
    TransferInfo info;
    // The empty url with the resume flag makes the new task take its url and offset from the
    // partial file's header alone; info.bytesDone reports where it picks up.
    Begin(task, events, MakeRequest("", finalPath_, /*resume=*/true), &info);
    EXPECT_EQ(info.bytesDone, done);
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    // The old header is gone and the checksum covers the bytes of both runs.
    ExpectCompleteProduct(task);
    const auto gets = LinesStartingWith(nginx_.Requests(), "GET");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[1], "GET /Product.exe bytes=" + std::to_string(done) + "- 206");
}

TEST_F(TransferTaskTest, ChangedServerFileRestartsFromZero)
{
    StartNginx();
    const std::string url = nginx_.Url("/Product.exe");
    StopAfterFirstChunk(url);
    // New content of the same size, with a modification time an hour ahead. Only the server's
    // stamps show that the file changed, so the resume must drop what was held and fetch from byte
    // 0.
    content_ = PatternBytes(kFileSize, 8);
    WriteFileBytes(root_.File("Product.exe"), content_);
    utimbuf later{time(nullptr) + 3600, time(nullptr) + 3600};
    ASSERT_EQ(utime(root_.File("Product.exe").c_str(), &later), 0);

    TransferTask task;
    TransferEvents events;
    TransferInfo info;
    Begin(task, events, MakeRequest(url, finalPath_, /*resume=*/true), &info);
    EXPECT_EQ(info.bytesDone, 0u);
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(task);
    // The last GET carries no range and gets 200.
    EXPECT_EQ(LinesStartingWith(nginx_.Requests(), "GET").back(), "GET /Product.exe - 200");
}

TEST_F(TransferTaskTest, ServerWithoutRangesRestartsFromZero)
{
    StartFaultServer();
    // noranges makes the fault server refuse ranges, so the resumed run cannot continue and starts
    // over.
    const std::string url = faults_.Url("/files/Product.exe?noranges=1");
    StopAfterFirstChunk(url);

    TransferTask task;
    TransferEvents events;
    TransferInfo info;
    Begin(task, events, MakeRequest(url, finalPath_, /*resume=*/true), &info);
    EXPECT_EQ(info.bytesDone, 0u);
    EXPECT_EQ(info.rangeSupport, 0);
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(task);
    // A GET logged with " - " carried no range, matching the whole-file GET lines of the nginx
    // tests above.
    for (const std::string& get : LinesStartingWith(faults_.Requests(), "GET"))
        EXPECT_NE(get.find(" - "), std::string::npos) << get;
}

TEST_F(TransferTaskTest, ServerThatIgnoresTheRangeReplacesWhatWasHeld)
{
    StartFaultServer();
    TransferTask task;
    TransferEvents events;
    // The resumed run sends a range GET, which ignorerange answers with the whole file; the bytes
    // held from before must be replaced, not appended to.
    events.onProgress = [&](uint32_t) { task.Pause(); };
    Begin(task, events, MakeRequest(faults_.Url("/files/Product.exe?ignorerange=1"), finalPath_));
    ASSERT_TRUE(events.WaitFor(TransferEvent::Paused));
    events.onProgress = nullptr;
    ASSERT_EQ(task.Resume(), 0);
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(task);
}

TEST_F(TransferTaskTest, NotFoundAtTheQueryStartsNothing)
{
    StartNginx();
    TransferTask task;
    task.SetTiming(QuickTiming());
    TransferEvents events;
    TransferInfo info;
    // A 404 at the HEAD ends Start itself with NotFound.
    EXPECT_EQ(task.Start(MakeRequest(nginx_.Url("/Missing.exe"), finalPath_), &info, &events, &TransferEvents::Callback),
              StartResult::NotFound);
    EXPECT_EQ(task.State(), TransferState::Idle);
    // After a failed Start, Go has nothing to run.
    EXPECT_EQ(task.Go(), -1);
    // A 404 is not retried: one HEAD only, no event, and no partial file created.
    EXPECT_EQ(CountMatching(nginx_.Requests(), "HEAD"), 1);
    EXPECT_TRUE(events.Entries().empty());
    EXPECT_FALSE(PathExists(partialPath_));
}

TEST_F(TransferTaskTest, FailedStartKeepsThePartialFileOfAnEarlierRun)
{
    StartNginx();
    const std::string url = nginx_.Url("/Product.exe");
    StopAfterFirstChunk(url);
    const std::string kept = ReadFileBytes(partialPath_);
    // Deleting the server's file makes the resuming Start fail at its query; the partial file from
    // the first run must survive byte for byte.
    std::remove(root_.File("Product.exe").c_str());
    TransferTask task;
    task.SetTiming(QuickTiming());
    TransferEvents events;
    TransferInfo info;
    EXPECT_EQ(task.Start(MakeRequest(url, finalPath_, /*resume=*/true), &info, &events, &TransferEvents::Callback),
              StartResult::NotFound);
    EXPECT_EQ(ReadFileBytes(partialPath_), kept);
}

TEST_F(TransferTaskTest, NotFoundAtTheTransferDeletesThePartialFile)
{
    StartFaultServer();
    // getstatus=404 lets the HEAD succeed but answers the GET with 404. Unlike a 404 at the query,
    // this deletes the partial file.
    EXPECT_EQ(Download(faults_.Url("/files/Product.exe?getstatus=404")), TransferEvent::NotFound);
    EXPECT_FALSE(PathExists(partialPath_));
    EXPECT_FALSE(PathExists(finalPath_));
}

TEST_F(TransferTaskTest, CutConnectionsAreResumedWhenTheServerTakesRanges)
{
    StartFaultServer();
    // Each case gives fault server options, the ending expected and the GETs expected. With
    // noranges, one cut ends the download as Failed after its single GET. With cut=0, the first
    // GET and five more tries make the six counted.
    const struct {
        const char* query;
        TransferEvent ending;
        int gets;  // at least this many for a reset, which may lose data in flight
    } cases[] = {
        {"cutonce=100000", TransferEvent::Complete, 2},
        {"cut=1000000", TransferEvent::Complete, 4},
        {"reset=1500000", TransferEvent::Complete, 3},
        {"cutonce=100000&noranges=1", TransferEvent::Failed, 1},
        {"reset=100000&noranges=1", TransferEvent::Failed, 1},
        // Nothing arrives at all: five more tries, then Failed.
        {"cut=0", TransferEvent::Failed, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const std::string target = std::string("/files/Product.exe?") + c.query;
        // A reset may drop bytes already sent and force extra retries, so for a completed reset
        // case the table's figure is only a lower bound.
        const bool reset = target.find("reset") != std::string::npos;
        TransferTask task;
        EXPECT_EQ(Download(faults_.Url(target), &task), c.ending);
        const int gets = CountMatching(faults_.Requests(), "GET " + target);
        if (reset && c.ending == TransferEvent::Complete)
            EXPECT_GE(gets, c.gets);
        else
            EXPECT_EQ(gets, c.gets);
        if (c.ending == TransferEvent::Complete) {
            ExpectCompleteProduct(task);
            // Every GET after the first resumes with a range: cutonce=100000 expects 2 GETs, 1 of
            // them ranged.
            EXPECT_EQ(CountMatching(faults_.Requests(), "GET " + target + " bytes="), gets - 1);
        } else {
            // A failed download leaves neither the partial file nor the final one.
            EXPECT_FALSE(PathExists(partialPath_));
            EXPECT_FALSE(PathExists(finalPath_));
        }
    }
}

TEST_F(TransferTaskTest, StalledConnectionCountsAsCut)
{
    StartFaultServer();
    TransferTask task;
    TransferEvents events;
    TransferTiming timing = QuickTiming();
    // After 500 ms without data the connection counts as cut. stall=100000 goes quiet after 100000
    // bytes, so one range GET from 100000 finishes the file.
    timing.stallTimeoutMs = 500;
    task.SetTiming(timing);
    TransferInfo info;
    ASSERT_EQ(task.Start(MakeRequest(faults_.Url("/files/Product.exe?stall=100000"), finalPath_), &info, &events,
                         &TransferEvents::Callback),
              0);
    ASSERT_EQ(task.Go(), 0);
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(task);
    EXPECT_EQ(CountMatching(faults_.Requests(), "GET /files/Product.exe?stall=100000 bytes=100000-"), 1);
}

// Pause and stop reach a transfer that waits for data that never comes.
TEST_F(TransferTaskTest, PauseAndStopWorkWhileNoDataArrives)
{
    StartFaultServer();
    TransferTask task;
    TransferEvents events;
    Begin(task, events, MakeRequest(faults_.Url("/files/Product.exe?stall=100000"), finalPath_));
    // Waits for the stall point, then 300 ms more, so the worker is most likely waiting for data
    // when the pause arrives.
    while (events.LastBytesDone() < 100000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(task.Pause(), 0);
    // Five-second limits: Pause and then Stop must get through while no bytes arrive.
    ASSERT_TRUE(events.WaitFor(TransferEvent::Paused, 5000));
    ASSERT_EQ(task.Stop(), 0);
    EXPECT_EQ(events.WaitForEnd(5000), TransferEvent::Stopped);
    // Stopped from Paused, the file holds the 100000 body bytes plus the header, as after a Stop
    // while running.
    EXPECT_EQ(FileSize(partialPath_), 100000 + PartialHeaderLength(finalPath_, faults_.Url("/files/Product.exe?stall=100000")) + 43);
}

TEST_F(TransferTaskTest, PauseWorksWhileWaitingToAskAgain)
{
    StartFaultServer();
    const std::string target = "/files/Product.exe?cutonce=100000";
    TransferTask task;
    TransferEvents events;
    TransferTiming timing = QuickTiming();
    // A single 60-second retry delay: after the cut at 100000 the worker sits in that wait, and
    // the pause must reach it there.
    timing.retryDelaysMs = {60000};
    task.SetTiming(timing);
    TransferInfo info;
    ASSERT_EQ(task.Start(MakeRequest(faults_.Url(target), finalPath_), &info, &events, &TransferEvents::Callback), 0);
    ASSERT_EQ(task.Go(), 0);
    while (events.LastBytesDone() < 100000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(task.Pause(), 0);
    ASSERT_TRUE(events.WaitFor(TransferEvent::Paused, 5000));
    ASSERT_EQ(task.Resume(), 0);
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(task);
}

TEST_F(TransferTaskTest, BodyLongerOrShorterThanAnnouncedIsNeverComplete)
{
    StartFaultServer();
    // headlen makes the query report that length, as the 4 GiB test shows, so a 1000-byte
    // announcement followed by the full body must fail. A cut body without ranges cannot be
    // completed. With no length at all, the body's end is the connection's end.
    const struct {
        const char* query;
        TransferEvent ending;
    } cases[] = {
        {"headlen=1000", TransferEvent::Failed},
        {"cutonce=1000&noranges=1", TransferEvent::Failed},
        // No length at all: the body ends with the connection.
        {"nolength=1&noranges=1", TransferEvent::Complete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        TransferTask task;
        EXPECT_EQ(Download(faults_.Url(std::string("/files/Product.exe?") + c.query), &task), c.ending);
        if (c.ending == TransferEvent::Complete)
            ExpectCompleteProduct(task);
        else
            EXPECT_FALSE(PathExists(finalPath_));
    }
}

TEST_F(TransferTaskTest, SizesOf4GiBAndMoreAreTakenWhole)
{
    StartFaultServer();
    // The three lengths are 2^32 - 1, 2^32 and one far past both; each must reach info.totalSize
    // unchanged.
    for (const uint64_t length : {4294967295ull, 4294967296ull, 10000000000ull}) {
        const std::string target = "/files/Product.exe?headlen=" + std::to_string(length);
        TransferTask task;
        task.SetTiming(QuickTiming());
        TransferEvents events;
        TransferInfo info;
        ASSERT_EQ(task.Start(MakeRequest(faults_.Url(target), finalPath_), &info, &events, &TransferEvents::Callback),
                  StartResult::Ready)
            << length;
        EXPECT_EQ(info.totalSize, length);
        // Only the query runs: Cancel from Ready ends the task with Stopped before any body is
        // fetched.
        EXPECT_EQ(task.Cancel(), 0);
        EXPECT_EQ(events.WaitForEnd(), TransferEvent::Stopped);
    }
}

TEST_F(TransferTaskTest, StartRefusesBadRequests)
{
    StartNginx();
    TransferTask task;
    task.SetTiming(QuickTiming());
    TransferEvents events;
    TransferInfo info;
    DownloadRequest request = MakeRequest(nginx_.Url("/Product.exe"), finalPath_);

    // A wrong size stamp, a null callback and an empty url are each refused before any request;
    // nginx logs nothing for them.
    request.sizeStamp = 299;
    EXPECT_EQ(task.Start(request, &info, &events, &TransferEvents::Callback), StartResult::BadSizeStamp);
    request.sizeStamp = DownloadRequest::kSizeStamp;
    EXPECT_EQ(task.Start(request, &info, &events, nullptr), StartResult::NoCallback);
    DownloadRequest noUrl = MakeRequest("", finalPath_);
    EXPECT_EQ(task.Start(noUrl, &info, &events, &TransferEvents::Callback), StartResult::NoUrl);
    EXPECT_TRUE(nginx_.Requests().empty());

    // From Ready, before Go, a second Start is NotIdle, Pause and Resume answer -1, and Stop
    // answers kWrongStateResult.
    ASSERT_EQ(task.Start(request, &info, &events, &TransferEvents::Callback), 0);
    EXPECT_EQ(task.State(), TransferState::Ready);
    EXPECT_EQ(task.Start(request, &info, &events, &TransferEvents::Callback), StartResult::NotIdle);
    EXPECT_EQ(task.Pause(), -1);
    EXPECT_EQ(task.Resume(), -1);
    EXPECT_EQ(task.Stop(), kWrongStateResult);
    std::string partial;
    // The partial path is already known in Ready.
    EXPECT_EQ(task.PartialPath(partial), 0);
    EXPECT_EQ(partial, partialPath_);

    // Cancel before the transfer began leaves nothing behind.
    EXPECT_EQ(task.Cancel(), 0);
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Stopped);
    EXPECT_EQ(task.State(), TransferState::Idle);
    // Cancel removes the partial file and clears the path. A second Cancel from Idle is the wrong
    // state, and no GET was ever sent.
    EXPECT_FALSE(PathExists(partialPath_));
    EXPECT_EQ(task.PartialPath(partial), -1);
    EXPECT_TRUE(partial.empty());
    EXPECT_EQ(task.Cancel(), kWrongStateResult);
    EXPECT_EQ(CountMatching(nginx_.Requests(), "GET"), 0);
}

// The owner may resume as soon as it asked for the pause, before the worker
// has even noticed it.
TEST_F(TransferTaskTest, ResumeRightAfterPauseIsNotLost)
{
    StartFaultServer();
    TransferTask task;
    TransferEvents events;
    events.onProgress = [&](uint32_t) {
        // Pause answers 0 only when it took effect, so Resume follows only a pause the worker has
        // yet to act on.
        if (task.Pause() == 0) {
            EXPECT_EQ(task.Resume(), 0);
        }
    };
    Begin(task, events, MakeRequest(faults_.Url("/files/Product.exe"), finalPath_));
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(task);
}

TEST_F(TransferTaskTest, StopWhilePausedSavesTheProgress)
{
    StartNginx();
    const std::string url = nginx_.Url("/Product.exe");
    TransferTask task;
    TransferEvents events;
    events.onProgress = [&](uint32_t) { task.Pause(); };
    Begin(task, events, MakeRequest(url, finalPath_));
    ASSERT_TRUE(events.WaitFor(TransferEvent::Paused));
    // Stopped from Paused, the partial file gains its header: paused bytes plus header length plus
    // 43, where the paused file held the bytes alone.
    const uint32_t done = events.LastBytesDone();
    ASSERT_EQ(task.Stop(), 0);
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Stopped);
    EXPECT_EQ(FileSize(partialPath_), done + PartialHeaderLength(finalPath_, url) + 43);
}

// The owner may open the product as soon as it hears Complete (a window
// stamps and starts it from there): the worker holds the file by then, but
// must not keep the owner out.
TEST_F(TransferTaskTest, FinishedFileOpensWhenCompleteArrives)
{
    StartNginx();
    TransferTask task;
    TransferEvents events;
    std::string readOnComplete;
    // onEnd runs on the worker thread before Record takes its lock, so this read happens while the
    // worker is still inside the Complete callback.
    events.onEnd = [&](TransferEvent event) {
        if (event == TransferEvent::Complete)
            readOnComplete = ReadFileBytes(finalPath_);
    };
    Begin(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_));
    ASSERT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    EXPECT_TRUE(readOnComplete == content_) << "read " << readOnComplete.size() << " bytes of " << content_.size();
}

// The owner takes the transfer's lock on the finished file over while it
// hears Complete: another opener stays out until the owner lets it go, and
// the file can be taken once only, and only then.
TEST_F(TransferTaskTest, TheOwnerTakesTheFinishedFileWithItsLock)
{
    StartNginx();
    TransferTask task;
    TransferEvents events;
    File taken, takenTwice;
    bool othersKeptOut = false;
    events.onEnd = [&](TransferEvent event) {
        if (event != TransferEvent::Complete)
            return;
        // Two takes inside the callback: the first gets the open file, the second an unopened one.
        taken = task.TakeFinishedFile();
        takenTwice = task.TakeFinishedFile();
        File other;
        FileError error = FileError::None;
        // Any other exclusive open must fail with Busy while the owner holds the file.
        othersKeptOut = !other.Open(finalPath_, File::Mode::OpenExisting, &error, /*exclusive=*/true) &&
                        error == FileError::Busy;
    };
    Begin(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_));
    ASSERT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ASSERT_TRUE(taken.IsOpen());
    EXPECT_FALSE(takenTwice.IsOpen());
    EXPECT_TRUE(othersKeptOut);
    EXPECT_EQ(taken.Size(), int64_t(content_.size()));

    // Still held after the event, until the owner closes it.
    File other;
    FileError error = FileError::None;
    // After the event the lock stays with taken; closing it lets an exclusive open succeed.
    EXPECT_FALSE(other.Open(finalPath_, File::Mode::OpenExisting, &error, /*exclusive=*/true));
    EXPECT_EQ(error, FileError::Busy);
    taken.Close();
    EXPECT_TRUE(other.Open(finalPath_, File::Mode::OpenExisting, &error, /*exclusive=*/true));
    other.Close();
    // Outside the event there is nothing to take.
    EXPECT_FALSE(task.TakeFinishedFile().IsOpen());
}

// Left untaken, the lock goes with the Complete event.
TEST_F(TransferTaskTest, AnUntakenFinishedFileIsLetGoAfterComplete)
{
    StartNginx();
    TransferTask task;
    TransferEvents events;
    Begin(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_));
    ASSERT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    // The worker may still be returning from the callback: a guard against
    // hanging, not a speed check.
    File other;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Retries the exclusive open every 10 ms until it succeeds or 30 s pass.
    while (!other.Open(finalPath_, File::Mode::OpenExisting, nullptr, /*exclusive=*/true) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(other.IsOpen());
}

TEST_F(TransferTaskTest, ATaskStartedAgainSumsOnlyItsNewDownload)
{
    StartNginx();
    TransferTask task;
    ASSERT_EQ(Download(nginx_.Url("/Product.exe"), &task), TransferEvent::Complete);
    // The same task downloads twice. content_ is switched to the 1000-byte file before the second
    // run, so the final check passes only if the task's sum starts over.
    content_ = PatternBytes(1000, 3);
    WriteFileBytes(root_.File("Small.bin"), content_);
    ASSERT_EQ(Download(nginx_.Url("/Small.bin"), &task), TransferEvent::Complete);
    ExpectCompleteProduct(task);
}

TEST_F(TransferTaskTest, DestroyingARunningTaskKeepsItsProgress)
{
    StartFaultServer();
    const std::string url = faults_.Url("/files/Product.exe?stall=100000");
    {
        // The task is destroyed at the end of this block while the server is stalled after 100000
        // bytes; the partial file must keep those bytes and its header.
        TransferTask task;
        TransferEvents events;
        Begin(task, events, MakeRequest(url, finalPath_));
        while (events.LastBytesDone() < 100000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(FileSize(partialPath_), 100000 + PartialHeaderLength(finalPath_, url) + 43);
}

TEST_F(TransferTaskTest, TraceFileGetsMarkersAndLibcurlTrace)
{
    StartNginx();
    TempDir work;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The trace file is written to the working directory, so the test runs in a temporary one and
    // restores the old directory before any check could return early.
    std::filesystem::current_path(work.path());
    TransferTask task;
    task.SetTrace(true, "");
    const TransferEvent ending = Download(nginx_.Url("/Product.exe"), &task);
    std::filesystem::current_path(previous);
    EXPECT_EQ(ending, TransferEvent::Complete);

    const std::string trace = ReadFileBytes(work.File("HTTPOut.txt"));
    // The query's marker must come before the transfer's; the HEAD is searched for after the first
    // marker and the GET after the second.
    const size_t query = trace.find("\nKQueryServerInfo\n");
    const size_t transfer = trace.find("\nKcURLLaunchDLTask\n");
    ASSERT_NE(query, std::string::npos);
    ASSERT_NE(transfer, std::string::npos);
    EXPECT_LT(query, transfer);
    EXPECT_NE(trace.find("> HEAD /Product.exe", query), std::string::npos);
    EXPECT_NE(trace.find("> GET /Product.exe", transfer), std::string::npos);
    // The transfer's own requests carry the program's User-Agent.
    EXPECT_NE(trace.find("User-Agent: Brenlow Activator(00000000)", transfer), std::string::npos);
}

TEST_F(TransferTaskTest, ThroughAProxyWithCredentials)
{
    StartNginx();
    TinyproxyServer proxy;
    ASSERT_TRUE(proxy.Start("buyer", "s3cret"));
    const struct {
        const char* password;
        bool works;
    } cases[] = {{"s3cret", true}, {"wrong", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        DownloadRequest request = MakeRequest(nginx_.Url("/Product.exe"), finalPath_);
        // Proxy host, port, user and password; with the wrong password the query must fail.
        request.proxy = {"127.0.0.1", std::to_string(proxy.port()), "buyer", c.password};
        ASSERT_NO_FATAL_FAILURE(DownloadOrFailTheQuery(request, c.works));
        if (!c.works)
            continue;
        // The tunnel for the query is refused (loopback port), so the query
        // goes again without one; the transfer never tunnels.
        const std::string log = proxy.Log();
        EXPECT_NE(log.find("CONNECT"), std::string::npos) << log;
        // One HEAD and one GET reach nginx however many tries the proxy saw.
        EXPECT_EQ(CountMatching(nginx_.Requests(), "HEAD"), 1);
        EXPECT_EQ(CountMatching(nginx_.Requests(), "GET"), 1);
    }
}

TEST_F(TransferTaskTest, EmptyProxyCredentialsAreSentAsALoneColon)
{
    StartNginx();
    StartFaultServer();
    // The fault server serves requests meant for a proxy and logs their credentials.
    DownloadRequest request = MakeRequest("http://127.0.0.1:1/files/Product.exe", finalPath_);
    // Empty user and password, with the fault server acting as the proxy; nothing listens at port
    // 1, so the file can only come through it.
    request.proxy = {"127.0.0.1", std::to_string(faults_.port()), "", ""};
    TransferTask task;
    TransferEvents events;
    Begin(task, events, request);
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ExpectCompleteProduct(task);
    const auto gets = LinesStartingWith(faults_.Requests(), "GET http://127.0.0.1:1/files/Product.exe");
    ASSERT_EQ(gets.size(), 1u);
    // The logged request must carry the Basic credentials that an empty user and an empty password
    // encode to.
    EXPECT_NE(gets[0].find("Basic_Og=="), std::string::npos) << gets[0];
}

// Without a proxy of its own the transfer takes the one the environment
// names, as libcurl does by default; a stored proxy wins over it.
TEST_F(TransferTaskTest, EnvironmentProxiesServeWhenNoneIsStored)
{
    StartFaultServer();
    const std::string viaFaults = "http://127.0.0.1:" + std::to_string(faults_.port());
    const std::string deadProxy = "http://127.0.0.1:1";
    const struct {
        const char* name;
        std::optional<std::string> httpProxy, allProxy, noProxy;
        bool stored;
        bool throughFaults;
    } cases[] = {
        {"http_proxy", viaFaults, std::nullopt, std::nullopt, false, true},
        {"ALL_PROXY", std::nullopt, viaFaults, std::nullopt, false, true},
        {"no_proxy names the host", viaFaults, std::nullopt, std::string("127.0.0.1"), false, false},
        {"a stored proxy wins", deadProxy, deadProxy, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets each variable to the case's value, or unsets it for nullopt, for this case only.
        ScopedEnv httpProxy("http_proxy", c.httpProxy), allProxy("ALL_PROXY", c.allProxy),
            noProxy("no_proxy", c.noProxy);
        // Nothing listens on port 1: only a proxy reaches the file.
        DownloadRequest request = MakeRequest("http://127.0.0.1:1/files/Product.exe", finalPath_);
        // The stored proxy is the working fault server while both variables name a dead one, so
        // reaching the file proves the stored proxy won.
        if (c.stored)
            request.proxy = {"127.0.0.1", std::to_string(faults_.port()), "", ""};
        // Proxied GETs are counted before the round; a round that goes through the fault server
        // adds exactly one.
        const size_t before = LinesStartingWith(faults_.Requests(), "GET http://127.0.0.1:1/").size();
        // throughFaults also says whether the download works at all: when no_proxy names the host,
        // the direct try hits port 1 and the query fails.
        ASSERT_NO_FATAL_FAILURE(DownloadOrFailTheQuery(request, c.throughFaults));
        if (!c.throughFaults)
            continue;
        EXPECT_EQ(LinesStartingWith(faults_.Requests(), "GET http://127.0.0.1:1/").size(), before + 1);
    }
}

}  // namespace
}  // namespace haulmark::test
