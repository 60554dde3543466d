#include <gtest/gtest.h>

#include <csignal>
#include <future>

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
