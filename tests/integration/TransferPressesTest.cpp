// Pause and Resume given faster than the worker follows them: whatever the
// worker saw last, the download ends complete and whole, never cut short and
// never left waiting.

#include <chrono>
#include <gtest/gtest.h>
#include <random>

#include "integration/TransferFixture.h"

namespace haulmark::test {
namespace {

void SpinFor(std::chrono::microseconds span)
{
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
    }
}

TEST_F(TransferTaskTest, PauseResumeStormEndsWithTheWholeFile)
{
    nginx_.LimitRate(4 * 1024 * 1024);
    StartNginx();
    TransferTask task;
    TransferEvents events;
    // One pause held for sure, then the storm from its Resume on.
    events.onProgress = [&](uint64_t) { task.Pause(); };
    Begin(task, events, MakeRequest(nginx_.Url("/Product.exe"), finalPath_));
    ASSERT_TRUE(events.WaitFor(TransferEvent::Paused));
    events.onProgress = nullptr;
    // Pauses and resumes of random length, from under a microsecond (the
    // worker may not see the pause at all, or see it and then the resume
    // while it gives up the request) to long enough to be held.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> spanUs(0, 300);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (task.State() != TransferState::Idle && std::chrono::steady_clock::now() < deadline) {
        task.Resume();
        SpinFor(std::chrono::microseconds(spanUs(random) * 10));
        task.Pause();
        SpinFor(std::chrono::microseconds(spanUs(random)));
    }
    task.Resume();
    EXPECT_EQ(events.WaitForEnd(), TransferEvent::Complete);
    ASSERT_EQ(FileSize(finalPath_), kFileSize);
    ExpectCompleteProduct(task);
}

}  // namespace
}  // namespace haulmark::test
