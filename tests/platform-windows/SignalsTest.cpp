#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "platform/TerminationSignals.h"
#include "WindowsTestSupport.h"

namespace haulmark {
namespace {

// Ctrl+C reaches the watcher as SIGINT instead of ending the process.
TEST(WindowsTerminationSignals, CtrlCIsReportedAsSigint)
{
    TerminationSignals signals;
    std::promise<int> reported;
    signals.Watch([&](int signal) { reported.set_value(signal); });
    // Run without a terminal the test has no console to raise the event in.
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        FreeConsole();
        ASSERT_TRUE(AllocConsole()) << GetLastError();
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    }
    auto answer = reported.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), SIGINT);
    signals.StopWatching();
}

// A window program's session end, reported by its window (once for each of
// its messages): SIGTERM for the watcher, once, and never the second event
// that would end the process.
TEST(WindowsTerminationSignals, TheSessionsEndIsReportedOnceAsSigterm)
{
    TerminationSignals signals;
    std::atomic<int> reports{0}, last{0};
    signals.Watch([&](int signal) {
        last = signal;
        ++reports;
    });
    TerminationSignals::ReportSessionEnding();
    TerminationSignals::ReportSessionEnding();
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         reports == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    signals.StopWatching();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(last, SIGTERM);
}

TEST(WindowsTerminationSignals, StopsWatchingWithoutAnEvent)
{
    TerminationSignals signals;
    bool called = false;
    signals.Watch([&](int) { called = true; });
    signals.StopWatching();
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace haulmark
