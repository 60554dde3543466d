// The idle monitor on Windows under Wine: packet capture cannot open there,
// so the monitor measures by the interface table's counters.

#include "download/IdleMonitor.h"

#include <gtest/gtest.h>

#include <string>

namespace haulmark {
namespace {

TEST(IdleMonitorOnWindows, FallsBackToTheInterfaceTable)
{
    IdleMonitor monitor;
    EXPECT_TRUE(monitor.IsAvailable());
    ASSERT_TRUE(monitor.SetIdleOnly(true));
    EXPECT_TRUE(monitor.IsRunning());
    EXPECT_EQ(monitor.Measure(), IdleMeasure::InterfaceCounters);
    EXPECT_FALSE(monitor.IsBusy());
    monitor.SetServer(0x0100007Fu);  // wakes the counting thread mid-period
    EXPECT_TRUE(monitor.SetIdleOnly(false));
    EXPECT_EQ(monitor.Measure(), IdleMeasure::None);
    EXPECT_FALSE(monitor.IsRunning());
}

TEST(IdleMonitorOnWindows, UnreadableCountersLeaveNoWayToMeasure)
{
    IdleMonitor monitor("C:\\no-such-folder\\dev");
    EXPECT_FALSE(monitor.IsAvailable());
    EXPECT_FALSE(monitor.SetIdleOnly(true));
    EXPECT_EQ(monitor.Measure(), IdleMeasure::None);
}

TEST(IdleMonitorOnWindows, SubnetMaskIsTheFirstOutsideInterfaces)
{
    const uint32_t mask = FirstInterfaceSubnetMask();
    // A contiguous run of ones from the top, in network byte order.
    const uint32_t host = (mask >> 24) | ((mask >> 8) & 0xFF00u) | ((mask << 8) & 0xFF0000u) | (mask << 24);
    const uint32_t hostBits = ~host;
    EXPECT_EQ(hostBits & (hostBits + 1), 0u) << std::hex << host;
    EXPECT_NE(host, 0u);
}

}  // namespace
}  // namespace haulmark
