// The idle monitor as a whole: which way of measuring it can use, and the
// interface-counter way over a listing the test writes, with simulated
// traffic and the faults real counters have (going back, interfaces coming
// and going, a listing that cannot be read). The traffic of real interfaces
// is tested between network namespaces (tests/netns).

#include "download/IdleMonitor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdio>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netns/IdleMonitorTesting.h"
#include "support/TempDir.h"
#include "unit/OtherUser.h"

namespace haulmark {
namespace {

using std::chrono::milliseconds;
using test::HoldsThroughout;
using test::RunWithoutCaptureRight;
using test::WaitFor;

const milliseconds kPeriod{IdleMonitor::kEvaluationPeriodMs};
// The monitor decides at its own period's edges; a sanitizer build is slow.
const milliseconds kDeadline = 4 * kPeriod;
const milliseconds kQuietWatch = 3 * kPeriod + milliseconds(300);

size_t OpenDescriptors()
{
    size_t count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder))
            ++count;
        ::closedir(folder);
    }
    return count;
}

// Switches the monitor on from a thread that may not capture packets.
bool SwitchOnWithoutCapture(IdleMonitor& monitor)
{
    bool switched = false;
    std::string error;
    EXPECT_TRUE(RunWithoutCaptureRight([&] { switched = monitor.SetIdleOnly(true); }, error)) << error;
    return switched;
}

// ------------------------------------------------------------ availability

TEST(IdleMonitorAvailability, WithoutCaptureTheCountersMustBeReadable)
{
    test::TempDir folder;
    test::WriteFileBytes(folder.File("dev"), "eth9: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n");
    const struct {
        std::string path;
        bool usable;
    } cases[] = {
        {kNetDevPath, true},
        {folder.File("dev"), true},
        {folder.File("missing"), false},
        {folder.path(), false},  // a folder opens, but reads fail
    };
    for (const auto& [path, usable] : cases) {
        SCOPED_TRACE(path);
        IdleMonitor monitor(path);
        bool available = !usable;
        bool switched = !usable;
        std::string error;
        ASSERT_TRUE(RunWithoutCaptureRight(
            [&] {
                available = monitor.IsAvailable();
                switched = monitor.SetIdleOnly(true);
            },
            error))
            << error;
        EXPECT_EQ(available, usable);
        EXPECT_EQ(switched, usable);
        EXPECT_EQ(monitor.IsRunning(), usable);
        EXPECT_EQ(monitor.Measure(), usable ? IdleMeasure::InterfaceCounters : IdleMeasure::None);
        EXPECT_FALSE(monitor.IsBusy());
        EXPECT_EQ(monitor.SetIdleOnly(false), usable);
        EXPECT_EQ(monitor.Measure(), IdleMeasure::None);
    }
}

TEST(IdleMonitorAvailability, CaptureIsUsedWhenAllowedWhateverTheCounters)
{
    test::TempDir folder;
    IdleMonitor monitor(folder.File("missing"));
    EXPECT_TRUE(monitor.IsAvailable());
    ASSERT_TRUE(monitor.SetIdleOnly(true));
    EXPECT_EQ(monitor.Measure(), IdleMeasure::PacketCapture);
    EXPECT_TRUE(monitor.SetIdleOnly(false));
}

TEST(IdleMonitorAvailability, AskingLeavesNothingOpen)
{
    test::TempDir folder;
    for (const std::string& path : {std::string(kNetDevPath), folder.File("missing")}) {
        IdleMonitor monitor(path);
        const size_t before = OpenDescriptors();
        monitor.IsAvailable();
        EXPECT_EQ(OpenDescriptors(), before) << path;
        std::string error;
        ASSERT_TRUE(RunWithoutCaptureRight([&] { monitor.IsAvailable(); }, error)) << error;
        EXPECT_EQ(OpenDescriptors(), before) << path;
    }
    const size_t before = OpenDescriptors();
    {
        IdleMonitor monitor;
        ASSERT_TRUE(monitor.SetIdleOnly(true));
        monitor.Stop();
        ASSERT_TRUE(SwitchOnWithoutCapture(monitor));
        monitor.Stop();
    }
    EXPECT_EQ(OpenDescriptors(), before) << "switching on and off";
}

// A buyer's account: no capture right, the counters readable.
TEST(IdleMonitorAvailability, AnOrdinaryUserMeasuresByTheCounters)
{
    const test::ChildRun run = test::RunAsUser(test::kUserA, [] {
        std::ostringstream report;
        IdleMonitor monitor;
        report << "available=" << monitor.IsAvailable() << " on=" << monitor.SetIdleOnly(true)
               << " counters=" << (monitor.Measure() == IdleMeasure::InterfaceCounters);
        IdleMonitor blind("/nonexistent/net/dev");
        report << " blind-available=" << blind.IsAvailable() << " blind-on=" << blind.SetIdleOnly(true);
        return report.str();
    });
    ASSERT_TRUE(run.ended && !run.crashed) << run.report;
    EXPECT_EQ(run.report, "available=1 on=1 counters=1 blind-available=0 blind-on=0");
}

// ------------------------------------------------------------ the counter way

// Interfaces whose counters a thread moves in steps of 10 ms and writes as
// a /proc/net/dev listing (replaced whole, as the kernel's reads are): other
// traffic in 1400-byte datagrams, and a download as TCP over Ethernet
// (1448 body bytes and 66 bytes of headers a segment, an ACK for two),
// whose body bytes it reports to the monitor as the transfer does.
class SimulatedInterfaces {
public:
    SimulatedInterfaces(std::string path, IdleMonitor& monitor) : path_(std::move(path)), monitor_(monitor)
    {
        // hmsim1 counts in 32 bits, as some drivers do, and is about to wrap.
        interfaces_ = {{"hmsim0", 1000000, 1000}, {"hmsim1", 0xFFFFF000u, 0xFFFFFFF0u}};
        WriteListing();
        thread_ = std::thread([this] { Run(); });
    }
    ~SimulatedInterfaces()
    {
        stop_ = true;
        thread_.join();
    }

    void SetOtherTraffic(double bytesPerSecond) { otherRate_ = bytesPerSecond; }
    void SetDownload(double bytesPerSecond, bool reported)
    {
        downloadRate_ = bytesPerSecond;
        reported_ = reported;
    }
    // Changes the interfaces at once, between two steps.
    void Change(const std::function<void(std::vector<InterfaceTotals>&)>& change)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change(interfaces_);
        WriteListing();
    }
    // A listing that is gone, as when /proc is not mounted.
    void SetListed(bool listed)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listed_ = listed;
        if (listed)
            WriteListing();
        else
            std::remove(path_.c_str());
    }
    // Bytes of other traffic that all arrive in one step.
    void Burst(uint64_t bytes)
    {
        Change([&](std::vector<InterfaceTotals>& interfaces) {
            interfaces[0].bytes += bytes;
            interfaces[0].packets += bytes / 1400 + 1;
        });
    }

private:
    void Run()
    {
        auto last = std::chrono::steady_clock::now();
        while (!stop_) {
            std::this_thread::sleep_for(milliseconds(10));
            const auto now = std::chrono::steady_clock::now();
            const double seconds = std::chrono::duration<double>(now - last).count();
            last = now;
            Step(seconds);
        }
    }

    void Step(double seconds)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        otherCarry_ += otherRate_.load() * seconds;
        const uint64_t datagrams = uint64_t(otherCarry_ / 1400);
        otherCarry_ -= double(datagrams) * 1400;
        downloadCarry_ += downloadRate_.load() * seconds;
        const uint64_t segments = uint64_t(downloadCarry_ / 1448);
        downloadCarry_ -= double(segments) * 1448;
        const uint64_t acks = (segments + oddSegment_) / 2;
        oddSegment_ = (segments + oddSegment_) % 2;
        InterfaceTotals& uplink = interfaces_[0];
        uplink.bytes += datagrams * 1400 + segments * (1448 + 66) + acks * 66;
        uplink.packets += datagrams + segments + acks;
        if (listed_)
            WriteListing();
        // The transfer hears of the body after the interface counted it.
        if (reported_.load() && segments > 0)
            monitor_.CountOwnBytes(segments * 1448);
    }

    void WriteListing()
    {
        std::ostringstream text;
        text << "Inter-|   Receive   |  Transmit\n face |bytes    packets|bytes    packets\n";
        text << "    lo: 99999999 9999 0 0 0 0 0 0 99999999 9999 0 0 0 0 0 0\n";
        for (const InterfaceTotals& entry : interfaces_)
            text << "  " << entry.name << ": " << entry.bytes / 2 << " " << entry.packets / 2 << " 0 0 0 0 0 0 "
                 << entry.bytes - entry.bytes / 2 << " " << entry.packets - entry.packets / 2
                 << " 0 0 0 0 0 0\n";
        const std::string fresh = path_ + ".new";
        test::WriteFileBytes(fresh, text.str());
        std::rename(fresh.c_str(), path_.c_str());
    }

    const std::string path_;
    IdleMonitor& monitor_;
    std::mutex mutex_;
    std::vector<InterfaceTotals> interfaces_;
    bool listed_ = true;
    double otherCarry_ = 0;
    double downloadCarry_ = 0;
    uint64_t oddSegment_ = 0;
    std::atomic<double> otherRate_{0};
    std::atomic<double> downloadRate_{0};
    std::atomic<bool> reported_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class IdleMonitorCounters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SwitchOnWithoutCapture(monitor_));
        ASSERT_EQ(monitor_.Measure(), IdleMeasure::InterfaceCounters);
    }
    bool TurnsBusy() { return WaitFor([&] { return monitor_.IsBusy(); }, kDeadline); }
    bool TurnsIdle() { return WaitFor([&] { return !monitor_.IsBusy(); }, kDeadline); }
    bool StaysIdle(milliseconds span = kQuietWatch)
    {
        return HoldsThroughout([&] { return !monitor_.IsBusy(); }, span);
    }

    test::TempDir folder_;
    IdleMonitor monitor_{folder_.File("net-dev")};
    SimulatedInterfaces interfaces_{folder_.File("net-dev"), monitor_};
};

TEST_F(IdleMonitorCounters, OtherTrafficOfAFewKilobytesASecondTurnsBusyUntilItStops)
{
    EXPECT_TRUE(StaysIdle()) << "no traffic";
    interfaces_.SetOtherTraffic(4200);
    EXPECT_TRUE(TurnsBusy());
    interfaces_.SetOtherTraffic(0);
    EXPECT_TRUE(TurnsIdle()) << "busy must fall back when traffic stops, with no packet to drive it";
    EXPECT_TRUE(StaysIdle());
}

TEST_F(IdleMonitorCounters, TheDownloadsOwnTrafficIsNotOtherTraffic)
{
    interfaces_.SetDownload(50e6, true);
    EXPECT_TRUE(StaysIdle()) << "a fast download alone";
    interfaces_.SetDownload(50e6, false);
    EXPECT_TRUE(TurnsBusy()) << "the same traffic, not reported as the download's";
    interfaces_.SetDownload(0, false);
    EXPECT_TRUE(TurnsIdle());
    // Beside a slow download, other traffic of a few KB/s still shows.
    interfaces_.SetDownload(20e3, true);
    EXPECT_TRUE(StaysIdle()) << "a slow download alone";
    interfaces_.SetOtherTraffic(8400);
    EXPECT_TRUE(TurnsBusy()) << "other traffic beside the download";
}

TEST_F(IdleMonitorCounters, OwnBytesReportedWhileOffDoNotHideLaterTraffic)
{
    monitor_.Stop();
    monitor_.CountOwnBytes(100000000);  // a download that ran with the monitor off
    ASSERT_TRUE(SwitchOnWithoutCapture(monitor_));
    interfaces_.SetOtherTraffic(4200);
    EXPECT_TRUE(TurnsBusy());
}

TEST_F(IdleMonitorCounters, AnExchangesStartIsTheDownloadsOwn)
{
    // Switched on just now: the period's edge is a second away. A TLS
    // handshake's few kilobytes arrive, then the answer's first body bytes.
    interfaces_.Burst(6000);
    monitor_.SetServer(0x0100007F);
    EXPECT_TRUE(StaysIdle()) << "the exchange's start counted as other traffic";
    // Without the exchange's start the same burst is other traffic.
    interfaces_.Burst(6000);
    EXPECT_TRUE(TurnsBusy());
}

TEST_F(IdleMonitorCounters, CountersThatGoBackOrInterfacesThatComeAndGoHoldNothing)
{
    const std::pair<const char*, std::function<void(std::vector<InterfaceTotals>&)>> changes[] = {
        {"counters reset", [](std::vector<InterfaceTotals>& list) { list[0].bytes = list[0].packets = 0; }},
        {"32-bit counters wrap",
         [](std::vector<InterfaceTotals>& list) {
             list[1].bytes = 0x100;
             list[1].packets = 5;
         }},
        {"an interface gone and another come",
         [](std::vector<InterfaceTotals>& list) { list[1] = {"hmsim2", 1ull << 50, 1ull << 40}; }},
    };
    for (const auto& [what, change] : changes) {
        interfaces_.Change(change);
        EXPECT_TRUE(StaysIdle(2 * kPeriod)) << what;
    }
    // Counting goes on with what the interfaces carry afterwards.
    interfaces_.SetOtherTraffic(4200);
    EXPECT_TRUE(TurnsBusy());
}

TEST_F(IdleMonitorCounters, CountersThatCannotBeReadHoldNothing)
{
    interfaces_.SetOtherTraffic(4200);
    ASSERT_TRUE(TurnsBusy());
    interfaces_.SetListed(false);
    EXPECT_TRUE(TurnsIdle());
    EXPECT_TRUE(monitor_.IsRunning());
    interfaces_.SetListed(true);
    EXPECT_TRUE(TurnsBusy()) << "counting again once the counters are back";
}

TEST_F(IdleMonitorCounters, StopClearsBusyAndEndsCounting)
{
    interfaces_.SetOtherTraffic(4200);
    ASSERT_TRUE(TurnsBusy());
    monitor_.Stop();
    EXPECT_FALSE(monitor_.IsRunning());
    EXPECT_FALSE(monitor_.IsBusy());
    EXPECT_EQ(monitor_.Measure(), IdleMeasure::None);
    EXPECT_TRUE(StaysIdle(2 * kPeriod)) << "still counting after Stop";
    EXPECT_FALSE(monitor_.SetIdleOnly(false));
}

}  // namespace
}  // namespace haulmark
