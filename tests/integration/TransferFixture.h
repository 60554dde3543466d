#pragma once

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "integration/TransferHarness.h"
#include "support/ScopedEnv.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace haulmark::test {

inline constexpr size_t kFileSize = 3 * 1024 * 1024 + 517;

inline int CountMatching(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

class TransferTaskTest : public testing::Test {
protected:
    void SetUp() override
    {
        content_ = PatternBytes(kFileSize, 7);
        WriteFileBytes(root_.File("Product.exe"), content_);
        finalPath_ = downloads_.File("Product.exe");
        partialPath_ = downloads_.File("Product.QZR");
    }

    void StartNginx(const TestCertificate* tls = nullptr) { ASSERT_TRUE(nginx_.Start(root_.path(), tls)); }
    void StartFaultServer() { ASSERT_TRUE(faults_.Start(root_.path())); }

    // Starts task on url and lets it run; the events go to events.
    void Begin(TransferTask& task, TransferEvents& events, const DownloadRequest& request,
               TransferInfo* info = nullptr)
    {
        task.SetTiming(QuickTiming());
        TransferInfo ignored;
        ASSERT_EQ(task.Start(request, info ? info : &ignored, &events, &TransferEvents::Callback), 0);
        ASSERT_EQ(task.Go(), 0);
    }

    // A whole download of url into the final path; the ending event.
    TransferEvent Download(const std::string& url, TransferTask* reuse = nullptr)
    {
        TransferTask own;
        TransferTask& task = reuse ? *reuse : own;
        TransferEvents events;
        Begin(task, events, MakeRequest(url, finalPath_));
        return HasFatalFailure() ? TransferEvent::Progress : events.WaitForEnd();
    }

    // Downloads until the first chunk, then stops: a partial file for a later run.
    uint32_t StopAfterFirstChunk(const std::string& url)
    {
        TransferTask task;
        TransferEvents events;
        events.onProgress = [&](uint32_t) { task.Stop(); };
        Begin(task, events, MakeRequest(url, finalPath_));
        EXPECT_EQ(events.WaitForEnd(), TransferEvent::Stopped);
        const uint32_t done = events.Entries().back().bytesDone;
        EXPECT_GT(done, 0u);
        EXPECT_LT(done, kFileSize);
        return done;
    }

    // Starts request with quick timing. When it should work, lets it run and
    // expects the whole product; otherwise expects the server query to fail.
    void DownloadOrFailTheQuery(const DownloadRequest& request, bool works)
    {
        TransferTask task;
        task.SetTiming(QuickTiming());
        TransferEvents events;
        TransferInfo info;
        const int started = task.Start(request, &info, &events, &TransferEvents::Callback);
        if (!works) {
            EXPECT_EQ(started, StartResult::QueryFailed);
            return;
        }
        ASSERT_EQ(started, 0);
        ASSERT_EQ(task.Go(), 0);
        EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
        ExpectCompleteProduct(task);
    }

    void ExpectCompleteProduct(const TransferTask& task)
    {
        // Compared whole, reported in short: a 3 MiB diff helps nobody.
        const std::string held = ReadFileBytes(finalPath_);
        EXPECT_TRUE(held == content_) << "the final file reads " << held.size() << " bytes (CRC " << Crc32Of(held)
                                      << ", " << FileSize(finalPath_) << " on disk) for " << content_.size()
                                      << " (CRC " << Crc32Of(content_) << ")";
        EXPECT_EQ(task.Checksum(), Crc32Of(content_));
        EXPECT_FALSE(PathExists(partialPath_));
    }

    TempDir root_, downloads_;
    std::string content_, finalPath_, partialPath_;
    NginxServer nginx_;
    FaultServer faults_;
};

}  // namespace haulmark::test
