// The idle monitor against real traffic: run-in-netns.sh starts this binary
// inside namespace A, joined by a veth pair to namespace B, and names B and
// the addresses in HAULMARK_NETNS_* variables. Sockets for B's addresses are
// made by a thread that has entered B; a socket stays in the namespace it
// was made in, so every other thread can use it. Every address sending or
// receiving has a bound socket, so no ICMP error joins the counted traffic;
// a packet socket of the test's own checks that the namespace carried
// exactly the datagrams a case sent, at their exact sizes.

#include "download/IdleMonitor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace haulmark {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kIpUdpHeaders = 20 + 8;
const milliseconds kPeriod{IdleMonitor::kEvaluationPeriodMs};
// Generous: the monitor decides at its own period boundaries, and a
// sanitizer build is slow.
const milliseconds kDeadline = 4 * kPeriod;
// A datagram is decided on at the end of the period it arrived in; watching
// for two periods sees any busy flag it causes.
const milliseconds kQuietWatch = 2 * kPeriod + milliseconds(300);

std::string Describe(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = "?";
    in_addr in{};
    in.s_addr = address;
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The namespace layout run-in-netns.sh made; absent when run without it.
struct Layout {
    std::string peerNamespace;
    uint32_t mask = 0;            // network byte order, like all addresses
    uint32_t local = 0;           // A's veth
    uint32_t localLoopback = 0;   // A's lo, another subnet
    uint32_t remote = 0;          // B, another subnet
    uint32_t server = 0;          // B, another subnet, the download server
    uint32_t neighbor = 0;        // B, in A's subnet
    uint32_t stranger = 0;        // on the wire to A, for another computer's MAC
};

std::optional<std::string> ReadVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// Fills `layout` from the environment; false with `problem` set when the
// variables are missing or malformed.
bool LoadLayout(Layout& layout, std::string& problem)
{
    const auto peer = ReadVariable("HAULMARK_NETNS_PEER");
    if (!peer) {
        const auto reason = ReadVariable("HAULMARK_NETNS_UNAVAILABLE");
        problem = reason ? *reason : "run through tests/netns/run-in-netns.sh";
        return false;
    }
    layout.peerNamespace = *peer;
    const auto prefix = ReadVariable("HAULMARK_NETNS_PREFIX");
    const int bits = prefix ? std::atoi(prefix->c_str()) : -1;
    if (bits < 1 || bits > 32) {
        problem = "HAULMARK_NETNS_PREFIX is missing or not 1..32";
        return false;
    }
    layout.mask = htonl(bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits));
    const std::pair<const char*, uint32_t*> addresses[] = {
        {"HAULMARK_NETNS_LOCAL", &layout.local},
        {"HAULMARK_NETNS_LOCAL_LOOPBACK", &layout.localLoopback},
        {"HAULMARK_NETNS_REMOTE", &layout.remote},
        {"HAULMARK_NETNS_SERVER", &layout.server},
        {"HAULMARK_NETNS_NEIGHBOR", &layout.neighbor},
        {"HAULMARK_NETNS_STRANGER", &layout.stranger},
    };
    for (const auto& [name, target] : addresses) {
        const auto text = ReadVariable(name);
        in_addr parsed{};
        if (!text || inet_pton(AF_INET, text->c_str(), &parsed) != 1) {
            problem = std::string(name) + " is missing or not an IPv4 address";
            return false;
        }
        *target = parsed.s_addr;
    }
    return true;
}

// A UDP socket in namespace B: made by a thread that entered B, since the
// namespace is per thread and a socket keeps the one it was made in.
Fd UdpSocketInNamespace(const std::string& name, std::string& error)
{
    int made = -1;
    std::thread([&] {
        Fd ns(::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
        if (!ns.valid()) {
            error = ErrnoText("open namespace");
            return;
        }
        if (::setns(ns.get(), CLONE_NEWNET) != 0) {
            error = ErrnoText("setns");
            return;
        }
        made = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (made < 0)
            error = ErrnoText("socket in namespace");
    }).join();
    return Fd(made);
}

sockaddr_in SocketAddress(uint32_t address, uint16_t port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = address;
    at.sin_port = htons(port);
    return at;
}

// One address's bound UDP socket, used both to send from and receive at.
struct Endpoint {
    Fd socket;
    sockaddr_in address{};
};

bool BindEndpoint(Endpoint& endpoint, uint32_t address, std::string& error)
{
    sockaddr_in at = SocketAddress(address, 0);
    socklen_t size = sizeof at;
    if (::bind(endpoint.socket.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(endpoint.socket.get(), reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        error = ErrnoText(("bind " + Describe(address)).c_str());
        return false;
    }
    endpoint.address = at;
    return true;
}

// The IPv4 datagrams namespace A carries, in both directions: a packet
// socket for all protocols, as one for IPv4 alone misses what is sent.
struct Seen {
    uint32_t source;
    uint32_t destination;
    size_t length;
    unsigned char type;  // PACKET_HOST, PACKET_OUTGOING, ...
};

class Observer {
public:
    bool Open(std::string& error)
    {
        socket_ = Fd(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL)));
        if (!socket_.valid())
            error = ErrnoText("packet socket");
        return socket_.valid();
    }

    std::vector<Seen> Drain()
    {
        std::vector<Seen> seen;
        std::vector<unsigned char> buffer(IdleMonitor::kReceiveBufferSize);
        for (;;) {
            sockaddr_ll from{};
            socklen_t size = sizeof from;
            const ssize_t got = ::recvfrom(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                           reinterpret_cast<sockaddr*>(&from), &size);
            if (got < 0)
                break;
            if (from.sll_protocol != htons(ETH_P_IP) || got < 20)
                continue;
            uint32_t source, destination;
            std::memcpy(&source, buffer.data() + 12, 4);
            std::memcpy(&destination, buffer.data() + 16, 4);
            seen.push_back({source, destination, size_t(got), from.sll_pkttype});
        }
        return seen;
    }

private:
    Fd socket_;
};

bool WaitFor(const std::function<bool()>& condition, milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

bool HoldsThroughout(const std::function<bool()>& condition, milliseconds span)
{
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        if (!condition())
            return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return condition();
}

// Clears `capability` from the calling thread's effective set; credentials
// are per thread, so the rest of the process keeps it.
bool DropEffectiveCapability(unsigned capability, std::string& error)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        error = ErrnoText("capget");
        return false;
    }
    data[capability / 32].effective &= ~(1u << (capability % 32));
    if (::syscall(SYS_capset, &header, data) != 0) {
        error = ErrnoText("capset");
        return false;
    }
    return true;
}

enum class Host { Local, LocalLoopback, Remote, Server, Neighbor, Stranger };

const char* HostName(Host host)
{
    switch (host) {
    case Host::Local: return "local";
    case Host::LocalLoopback: return "local-loopback";
    case Host::Remote: return "remote";
    case Host::Server: return "server";
    case Host::Neighbor: return "neighbour";
    case Host::Stranger: return "stranger";
    }
    return "?";
}

struct Datagram {
    Host from;
    Host to;
    size_t ipLength;  // the whole IP datagram: 20 IP + 8 UDP + payload
    int count;
};

class IdleMonitorNetns : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        if (!LoadLayout(layout_, problem)) {
            if (!std::getenv("HAULMARK_NETNS_PEER"))
                GTEST_SKIP() << "needs root and network namespaces: " << problem;
            FAIL() << problem;
        }
        ASSERT_TRUE(observer_.Open(problem)) << problem;
        const std::pair<Host, bool> made[] = {
            {Host::Local, false}, {Host::LocalLoopback, false}, {Host::Remote, true},
            {Host::Server, true}, {Host::Neighbor, true},
        };
        for (const auto& [host, inPeer] : made) {
            Endpoint& endpoint = endpoints_[host];
            endpoint.socket = inPeer ? UdpSocketInNamespace(layout_.peerNamespace, problem)
                                     : Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            ASSERT_TRUE(endpoint.socket.valid()) << HostName(host) << ": " << problem;
            ASSERT_TRUE(BindEndpoint(endpoint, AddressOf(host), problem)) << problem;
        }
    }

    uint32_t AddressOf(Host host) const
    {
        switch (host) {
        case Host::Local: return layout_.local;
        case Host::LocalLoopback: return layout_.localLoopback;
        case Host::Remote: return layout_.remote;
        case Host::Server: return layout_.server;
        case Host::Neighbor: return layout_.neighbor;
        case Host::Stranger: return layout_.stranger;
        }
        return 0;
    }

    // Sends the datagrams and checks that every one that has a receiver
    // arrived whole.
    void Send(const std::vector<Datagram>& traffic)
    {
        std::map<Host, std::vector<size_t>> expected;
        for (const Datagram& datagram : traffic) {
            ASSERT_GE(datagram.ipLength, kIpUdpHeaders);
            const std::vector<char> payload(datagram.ipLength - kIpUdpHeaders, 'x');
            const auto found = endpoints_.find(datagram.to);
            // Nothing listens at the stranger: its frames are for a MAC
            // address no interface has, so no port-unreachable answers.
            const sockaddr_in to = found != endpoints_.end() ? found->second.address
                                                             : SocketAddress(AddressOf(datagram.to), 9);
            for (int i = 0; i < datagram.count; ++i) {
                const ssize_t sent = ::sendto(endpoints_.at(datagram.from).socket.get(), payload.data(),
                                              payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                ASSERT_EQ(sent, ssize_t(payload.size())) << ErrnoText("sendto");
                if (found != endpoints_.end())
                    expected[datagram.to].push_back(payload.size());
            }
        }
        std::vector<char> buffer(65536);
        for (const auto& [host, sizes] : expected) {
            for (size_t size : sizes) {
                pollfd wait{endpoints_.at(host).socket.get(), POLLIN, 0};
                ASSERT_EQ(::poll(&wait, 1, int(kDeadline.count())), 1) << "nothing arrived at " << HostName(host);
                const ssize_t got = ::recv(wait.fd, buffer.data(), buffer.size(), 0);
                ASSERT_EQ(got, ssize_t(size)) << "at " << HostName(host);
            }
        }
    }

    // Checks that namespace A carried the datagrams sent and nothing else:
    // each sent datagram seen at its exact size, no other IPv4 datagram.
    // Returns a description of what was seen for failure messages.
    std::string CheckCarried(const std::vector<Datagram>& traffic)
    {
        const std::vector<Seen> seen = observer_.Drain();
        std::ostringstream text;
        text << "IPv4 datagrams seen in the namespace:";
        for (const Seen& packet : seen)
            text << "\n  " << Describe(packet.source) << " -> " << Describe(packet.destination) << ", "
                 << packet.length << " bytes, packet type " << int(packet.type);
        auto matches = [&](const Seen& packet, const Datagram& datagram) {
            return packet.source == AddressOf(datagram.from) && packet.destination == AddressOf(datagram.to) &&
                   packet.length == datagram.ipLength;
        };
        for (const Seen& packet : seen) {
            bool known = false;
            for (const Datagram& datagram : traffic)
                known = known || matches(packet, datagram);
            EXPECT_TRUE(known) << "unexpected datagram " << Describe(packet.source) << " -> "
                               << Describe(packet.destination) << " (" << packet.length << " bytes)";
        }
        for (const Datagram& datagram : traffic) {
            int count = 0;
            for (const Seen& packet : seen)
                count += matches(packet, datagram) ? 1 : 0;
            EXPECT_GE(count, datagram.count) << HostName(datagram.from) << " -> " << HostName(datagram.to) << ", "
                                             << datagram.ipLength << " bytes, did not cross namespace A in full";
        }
        return text.str();
    }

    Layout layout_;
    Observer observer_;
    std::map<Host, Endpoint> endpoints_;
};

struct TrafficCase {
    const char* name;
    std::vector<Datagram> traffic;
    bool withServer;  // SetServer(server address) while running
    bool busy;
};

void PrintTo(const TrafficCase& trafficCase, std::ostream* out) { *out << trafficCase.name; }

class IdleMonitorTraffic : public IdleMonitorNetns, public ::testing::WithParamInterface<TrafficCase> {};

// The traffic of each case goes out in one burst right after the monitor
// starts; the monitor must then turn busy at a period boundary and clear at
// a later one with no packet at all, or stay idle throughout.
TEST_P(IdleMonitorTraffic, DecidesBusyFromOutsideTrafficOfOnePeriod)
{
    const TrafficCase& trafficCase = GetParam();
    IdleMonitor monitor;
    ASSERT_TRUE(monitor.SetIdleOnly(true));
    EXPECT_EQ(monitor.SubnetMask(), layout_.mask) << "A's veth is its first non-loopback interface";
    if (trafficCase.withServer)
        monitor.SetServer(layout_.server);
    // Anything before this belongs to no case.
    observer_.Drain();

    ASSERT_NO_FATAL_FAILURE(Send(trafficCase.traffic));
    bool turnedBusy = false;
    bool cleared = false;
    bool stayedIdle = false;
    if (trafficCase.busy) {
        turnedBusy = WaitFor([&] { return monitor.IsBusy(); }, kDeadline);
        cleared = turnedBusy && WaitFor([&] { return !monitor.IsBusy(); }, kDeadline);
    } else {
        stayedIdle = HoldsThroughout([&] { return !monitor.IsBusy(); }, kQuietWatch);
    }
    const std::string carried = CheckCarried(trafficCase.traffic);
    if (trafficCase.busy) {
        EXPECT_TRUE(turnedBusy) << "never turned busy\n" << carried;
        EXPECT_TRUE(cleared) << "busy did not clear after a period without traffic\n" << carried;
    } else {
        EXPECT_TRUE(stayedIdle) << "turned busy\n" << carried;
    }
    EXPECT_TRUE(monitor.IsRunning());
    EXPECT_TRUE(monitor.SetIdleOnly(false));
}

// Sizes are whole IP datagrams. The threshold is 1024 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdleMonitorTraffic,
    ::testing::Values(
        TrafficCase{"Incoming1023BytesStayIdle", {{Host::Remote, Host::Local, 1023, 1}}, true, false},
        TrafficCase{"Incoming1024BytesTurnBusy", {{Host::Remote, Host::Local, 1024, 1}}, true, true},
        TrafficCase{"Outgoing1024BytesTurnBusy", {{Host::Local, Host::Remote, 1024, 1}}, true, true},
        TrafficCase{"SmallDatagramsBelowThresholdStayIdle", {{Host::Remote, Host::Local, 341, 3}}, true, false},
        // 2048 bytes: even split by a period boundary, one side holds 1024,
        // while no single datagram reaches the threshold.
        TrafficCase{"SmallDatagramsAddUp", {{Host::Remote, Host::Local, 256, 8}}, true, true},
        TrafficCase{"SameSubnetNeverCounts",
                    {{Host::Neighbor, Host::Local, 1400, 3}, {Host::Local, Host::Neighbor, 1400, 3}}, true, false},
        TrafficCase{"ServerNeverCounts",
                    {{Host::Server, Host::Local, 1400, 3}, {Host::Local, Host::Server, 1400, 3}}, true, false},
        TrafficCase{"ServerBytesDoNotAddToOthers",
                    {{Host::Server, Host::Local, 1400, 1}, {Host::Remote, Host::Local, 1000, 1}}, true, false},
        TrafficCase{"ServerAddressCountsWhenNoServerIsSet", {{Host::Server, Host::Local, 1024, 1}}, false, true},
        TrafficCase{"FramesForAnotherComputerNeverCount", {{Host::Remote, Host::Stranger, 1400, 3}}, true, false},
        // Loopback shows a datagram leaving and arriving; it is one datagram.
        TrafficCase{"LoopbackCountsOnce", {{Host::Local, Host::LocalLoopback, 600, 1}}, true, false},
        TrafficCase{"LoopbackAcrossSubnetsCounts", {{Host::LocalLoopback, Host::Local, 1024, 1}}, true, true}),
    [](const ::testing::TestParamInfo<TrafficCase>& info) { return std::string(info.param.name); });

TEST_F(IdleMonitorNetns, SwitchingReportsChangesAndStopEndsCounting)
{
    const std::vector<Datagram> outside{{Host::Remote, Host::Local, 1400, 1}};
    IdleMonitor monitor;
    EXPECT_FALSE(monitor.SetIdleOnly(false)) << "switching off what is off changes nothing";
    ASSERT_TRUE(monitor.SetIdleOnly(true));
    EXPECT_TRUE(monitor.IsRunning());
    EXPECT_FALSE(monitor.SetIdleOnly(true)) << "switching on what is on changes nothing";

    ASSERT_NO_FATAL_FAILURE(Send(outside));
    ASSERT_TRUE(WaitFor([&] { return monitor.IsBusy(); }, kDeadline));

    // A transfer waiting on a busy connection must not be held after Stop.
    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_FALSE(monitor.IsBusy());
    EXPECT_FALSE(monitor.SetIdleOnly(false));
    ASSERT_NO_FATAL_FAILURE(Send(outside));
    EXPECT_TRUE(HoldsThroughout([&] { return !monitor.IsBusy(); }, kQuietWatch)) << "still counting after Stop";

    ASSERT_TRUE(monitor.SetIdleOnly(true)) << "switching on again after Stop";
    ASSERT_NO_FATAL_FAILURE(Send(outside));
    EXPECT_TRUE(WaitFor([&] { return monitor.IsBusy(); }, kDeadline)) << "not counting after switching on again";
    EXPECT_TRUE(monitor.SetIdleOnly(false));
    EXPECT_FALSE(monitor.IsBusy());
}

TEST_F(IdleMonitorNetns, SwitchingOnNeedsThePacketCaptureRight)
{
    IdleMonitor monitor;
    std::string problem;
    bool dropped = false;
    bool switched = true;
    // Only this thread loses the right; the monitor opens its socket on the
    // thread that switches it on.
    std::thread([&] {
        dropped = DropEffectiveCapability(CAP_NET_RAW, problem);
        if (dropped)
            switched = monitor.SetIdleOnly(true);
    }).join();
    ASSERT_TRUE(dropped) << problem;
    EXPECT_FALSE(switched);
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_FALSE(monitor.IsBusy());
    EXPECT_TRUE(monitor.SetIdleOnly(true)) << "with the right";
    EXPECT_TRUE(monitor.SetIdleOnly(false));
}

}  // namespace
}  // namespace haulmark
