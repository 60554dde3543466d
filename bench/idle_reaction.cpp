// How fast the idle monitor reacts, both ways of measuring: from other
// traffic starting to IsBusy() true, and from it stopping to IsBusy() false.
// Runs inside the network namespaces of tests/netns/run-in-netns.sh (as
// root): the traffic is 1400-byte UDP datagrams from namespace B's remote
// address to namespace A's, at a steady pace. The packet capture is used as
// root; the interface counters from a thread without CAP_NET_RAW, as for an
// ordinary user.
//
//   tests/netns/run-in-netns.sh build/bench/haulmark-bench-idle [--rounds N] [--rate DATAGRAMS-PER-SECOND]

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "download/IdleMonitor.h"
#include "netns/IdleMonitorTesting.h"

using namespace haulmark;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kGiveUp{10000};

uint32_t AddressFrom(const char* variable)
{
    const char* text = std::getenv(variable);
    in_addr address{};
    if (!text || inet_pton(AF_INET, text, &address) != 1) {
        std::fprintf(stderr, "%s is not set: run through tests/netns/run-in-netns.sh\n", variable);
        std::exit(2);
    }
    return address.s_addr;
}

// Milliseconds until condition holds; -1 when it did not within kGiveUp.
double MillisecondsUntil(const std::function<bool()>& condition)
{
    const Clock::time_point start = Clock::now();
    if (!test::WaitFor(condition, kGiveUp))
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    std::vector<double> rise;
    std::vector<double> fall;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Largest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// One round: quiet until idle, traffic until busy and three seconds more,
// then quiet until idle again. Starting each round at a random point of the
// monitor's period spreads the figures over it.
bool Round(IdleMonitor& monitor, int sender, const sockaddr_in& to, int rate, Figures& figures)
{
    if (MillisecondsUntil([&] { return !monitor.IsBusy(); }) < 0)
        return false;
    std::this_thread::sleep_for(milliseconds(1500 + std::rand() % IdleMonitor::kEvaluationPeriodMs));
    double rise;
    {
        test::PacedDatagrams traffic(sender, to, rate);
        rise = MillisecondsUntil([&] { return monitor.IsBusy(); });
        std::this_thread::sleep_for(milliseconds(3000 + std::rand() % IdleMonitor::kEvaluationPeriodMs));
    }
    const double fall = MillisecondsUntil([&] { return !monitor.IsBusy(); });
    if (rise < 0 || fall < 0)
        return false;
    figures.rise.push_back(rise);
    figures.fall.push_back(fall);
    std::printf("  busy after %6.0f ms, idle after %6.0f ms\n", rise, fall);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int rate = 3;  // 4200 bytes a second
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rate") == 0)
            rate = std::clamp(std::atoi(argv[i + 1]), 1, 1000);
    }
    const char* peer = std::getenv("HAULMARK_NETNS_PEER");
    if (!peer) {
        std::fprintf(stderr, "run through tests/netns/run-in-netns.sh (as root)\n");
        return 2;
    }
    std::string problem;
    test::Fd sender = test::UdpSocketInNamespace(peer, problem);
    test::Fd receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in from = test::SocketAddress(AddressFrom("HAULMARK_NETNS_REMOTE"), 0);
    sockaddr_in to = test::SocketAddress(AddressFrom("HAULMARK_NETNS_LOCAL"), 0);
    socklen_t size = sizeof to;
    if (!sender.valid() || !receiver.valid() ||
        ::bind(sender.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::bind(receiver.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::getsockname(receiver.get(), reinterpret_cast<sockaddr*>(&to), &size) != 0) {
        std::fprintf(stderr, "sockets: %s %s\n", problem.c_str(), std::strerror(errno));
        return 1;
    }
    // The receiver is never read: a buffer's worth of datagrams, then drops,
    // which the interfaces count all the same.
    std::printf("other traffic: %d datagrams of 1400 bytes a second; period %u ms, threshold %u bytes\n", rate,
                IdleMonitor::kEvaluationPeriodMs, IdleMonitor::kBusyThresholdBytes);
    bool failed = false;
    for (const bool capture : {true, false}) {
        IdleMonitor monitor;
        bool on = false;
        if (capture)
            on = monitor.SetIdleOnly(true);
        else if (!test::RunWithoutCaptureRight([&] { on = monitor.SetIdleOnly(true); }, problem))
            std::fprintf(stderr, "%s\n", problem.c_str());
        const bool expected = monitor.Measure() == (capture ? IdleMeasure::PacketCapture : IdleMeasure::InterfaceCounters);
        const char* name = capture ? "capture" : "counters";
        if (!on || !expected) {
            std::fprintf(stderr, "%s: the monitor did not switch on that way\n", name);
            failed = true;
            continue;
        }
        std::printf("%s:\n", name);
        Figures figures;
        for (int round = 0; round < rounds; ++round)
            if (!Round(monitor, sender.get(), to, rate, figures)) {
                std::fprintf(stderr, "%s: no reaction within %lld ms\n", name, (long long)kGiveUp.count());
                failed = true;
                break;
            }
        std::printf("way=%s rounds=%zu busy_median_ms=%.0f busy_max_ms=%.0f idle_median_ms=%.0f idle_max_ms=%.0f\n", name,
                    figures.rise.size(), Median(figures.rise), Largest(figures.rise), Median(figures.fall),
                    Largest(figures.fall));
    }
    return failed ? 1 : 0;
}
