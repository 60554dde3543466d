// The idle monitor against real traffic: run-in-netns.sh starts this binary
// inside namespace A, joined by a veth pair to namespace B, and names B and
// the addresses in HAULMARK_NETNS_* variables. Sockets for B's addresses are
// made by a thread that has entered B; a socket stays in the namespace it
// was made in, so every other thread can use it. Every address sending or
// receiving has a bound socket, so no ICMP error joins the counted traffic;
// a packet socket of the test's own checks that the namespace carried
// exactly the datagrams a case sent, at their exact sizes.
//
// Packet capture is tested as root. The interface counters are tested as an
// ordinary user (a forked child that became another user, without
// CAP_NET_RAW), with datagrams and with real downloads from nginx, which
// runs in namespace B at the download server's address.

#include "download/IdleMonitor.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netns/IdleMonitorTesting.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "unit/OtherUser.h"

namespace haulmark {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::Fd;
using test::HoldsThroughout;
using test::PacedDatagrams;
using test::SocketAddress;
using test::UdpSocketInNamespace;
using test::WaitFor;

constexpr size_t kIpUdpHeaders = 20 + 8;
const milliseconds kPeriod{IdleMonitor::kEvaluationPeriodMs};
// Generous: the monitor decides at its own period boundaries, and a
// sanitizer build is slow.
const milliseconds kDeadline = 4 * kPeriod;
// A datagram is decided on at the end of the period it arrived in; watching
// for two periods sees any busy flag it causes.
const milliseconds kQuietWatch = 2 * kPeriod + milliseconds(300);
// A download's own traffic is judged over four periods.
const milliseconds kDownloadWatch = 4 * kPeriod + milliseconds(300);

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

// The namespaces and a bound UDP socket for every address that sends or
// receives.
class NamespacePair : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        if (!LoadLayout(layout_, problem)) {
            if (!std::getenv("HAULMARK_NETNS_PEER"))
                GTEST_SKIP() << "needs root and network namespaces: " << problem;
            FAIL() << problem;
        }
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

    Layout layout_;
    std::map<Host, Endpoint> endpoints_;
};

// With a packet socket of the test's own that sees what namespace A carries.
class IdleMonitorNetns : public NamespacePair {
protected:
    void SetUp() override
    {
        NamespacePair::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string problem;
        ASSERT_TRUE(observer_.Open(problem)) << problem;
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

    Observer observer_;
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
    ASSERT_EQ(monitor.Measure(), IdleMeasure::PacketCapture) << "as root";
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

TEST_F(IdleMonitorNetns, WithoutTheCaptureRightTheCountersAreUsed)
{
    IdleMonitor monitor;
    bool switched = false;
    std::string problem;
    // The monitor opens its socket on the thread that switches it on.
    ASSERT_TRUE(test::RunWithoutCaptureRight([&] { switched = monitor.SetIdleOnly(true); }, problem)) << problem;
    EXPECT_TRUE(switched);
    EXPECT_EQ(monitor.Measure(), IdleMeasure::InterfaceCounters);
    EXPECT_TRUE(monitor.SetIdleOnly(false));
    EXPECT_TRUE(monitor.SetIdleOnly(true)) << "with the right";
    EXPECT_EQ(monitor.Measure(), IdleMeasure::PacketCapture);
    EXPECT_TRUE(monitor.SetIdleOnly(false));
}

// The transfer names its server when an exchange's answer starts, whether
// the box is ticked or not; ticked later, the monitor must know the
// download's own datagrams.
TEST_F(IdleMonitorNetns, ServerNamedWhileOffIsKnownWhenSwitchedOn)
{
    const std::vector<Datagram> download{{Host::Server, Host::Local, 1400, 3}, {Host::Local, Host::Server, 1400, 3}};
    IdleMonitor monitor;
    monitor.SetServer(layout_.server);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "ticked mid-transfer" : "unticked and ticked again");
        ASSERT_TRUE(monitor.SetIdleOnly(true));
        ASSERT_EQ(monitor.Measure(), IdleMeasure::PacketCapture);
        observer_.Drain();
        ASSERT_NO_FATAL_FAILURE(Send(download));
        const bool stayedIdle = HoldsThroughout([&] { return !monitor.IsBusy(); }, kQuietWatch);
        const std::string carried = CheckCarried(download);
        EXPECT_TRUE(stayedIdle) << "the download's own datagrams counted\n" << carried;
        monitor.Stop();
    }
    // The exchange is over: the server's datagrams are other traffic again.
    monitor.ClearServer();
    ASSERT_TRUE(monitor.SetIdleOnly(true));
    ASSERT_NO_FATAL_FAILURE(Send(download));
    EXPECT_TRUE(WaitFor([&] { return monitor.IsBusy(); }, kDeadline));
    monitor.Stop();
}

const char* Flag(bool value) { return value ? "1" : "0"; }

// A buyer's account cannot capture packets: the monitor reads the
// interface counters, which see the same traffic.
TEST_F(NamespacePair, AnOrdinaryUserSeesOtherTrafficByTheCounters)
{
    const int remote = endpoints_.at(Host::Remote).socket.get();
    const sockaddr_in local = endpoints_.at(Host::Local).address;
    const test::ChildRun run = test::RunAsUser(
        test::kUserA,
        [&] {
            IdleMonitor monitor;
            std::ostringstream report;
            report << "on=" << Flag(monitor.SetIdleOnly(true))
                   << " counters=" << Flag(monitor.Measure() == IdleMeasure::InterfaceCounters);
            report << " quiet=" << Flag(HoldsThroughout([&] { return !monitor.IsBusy(); }, kQuietWatch));
            {
                PacedDatagrams traffic(remote, local, 3);  // 4200 bytes a second
                report << " busy=" << Flag(WaitFor([&] { return monitor.IsBusy(); }, kDeadline));
            }
            report << " cleared=" << Flag(WaitFor([&] { return !monitor.IsBusy(); }, kDeadline));
            return report.str();
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(run.ended && !run.crashed) << run.report;
    EXPECT_EQ(run.report, "on=1 counters=1 quiet=1 busy=1 cleared=1");
}

// A download from nginx in namespace B, as the transfer makes one: the
// answer's first body bytes name the server to the monitor, and every
// chunk is reported as the download's own. Runs until destroyed.
class Download {
public:
    Download(const std::string& url, const std::string& caFile, IdleMonitor& monitor, uint32_t server)
        : url_(url), caFile_(caFile), monitor_(monitor), server_(server), thread_([this] { Run(); })
    {
    }
    ~Download()
    {
        stop_ = true;
        thread_.join();
    }
    uint64_t Bytes() const { return bytes_.load(); }

private:
    void Run()
    {
        CURL* handle = curl_easy_init();
        if (!handle)
            return;
        curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile_.c_str());
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Download::OnBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        curl_easy_perform(handle);  // ends when OnBody refuses a chunk
        curl_easy_cleanup(handle);
    }

    static size_t OnBody(char*, size_t size, size_t count, void* self)
    {
        Download& download = *static_cast<Download*>(self);
        if (download.stop_)
            return 0;
        if (download.bytes_ == 0)
            download.monitor_.SetServer(download.server_);
        download.monitor_.CountOwnBytes(size * count);
        download.bytes_ += size * count;
        return size * count;
    }

    const std::string url_;
    const std::string caFile_;
    IdleMonitor& monitor_;
    const uint32_t server_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bytes_{0};
    std::thread thread_;
};

struct DownloadCase {
    const char* name;
    const char* scheme;
    int port;  // 8081 sends 20 KB/s
    bool switchOnMidTransfer;
    int otherDatagramsPerSecond;
    bool busy;
};

void PrintTo(const DownloadCase& downloadCase, std::ostream* out) { *out << downloadCase.name; }

// nginx in namespace B at the server's address, serving a sparse file too
// large to finish, over HTTP (8080, and 8081 slowed down) and HTTPS (8443).
class IdleMonitorDownloads : public NamespacePair, public ::testing::WithParamInterface<DownloadCase> {
protected:
    void SetUp() override
    {
        NamespacePair::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        test::OpenToOtherUsers(folder_.path());
        ::mkdir(folder_.File("files").c_str(), 0755);
        test::WriteFileBytes(folder_.File("files/product"), "");
        ASSERT_EQ(::truncate(folder_.File("files/product").c_str(), off_t(64) << 30), 0) << ErrnoText("truncate");
        const std::string server = Describe(layout_.server);
        ASSERT_EQ(test::RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                    "/CN=" + server, "-addext", "subjectAltName=IP:" + server, "-keyout",
                                    folder_.File("key.pem"), "-out", CaFile()},
                                   folder_.File("openssl.log")),
                  0);
        const std::string d = folder_.path();
        std::ostringstream conf;
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\nuser root;\n"
             << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
             << "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
             << "  client_body_temp_path " << d << "/body; proxy_temp_path " << d << "/proxy;\n"
             << "  fastcgi_temp_path " << d << "/fastcgi; uwsgi_temp_path " << d << "/uwsgi;\n"
             << "  scgi_temp_path " << d << "/scgi;\n"
             << "  default_type application/octet-stream;\n  sendfile on;\n  root " << d << "/files;\n"
             << "  server { listen " << server << ":8080; }\n"
             << "  server { listen " << server << ":8081; limit_rate 20k; }\n"
             << "  server { listen " << server << ":8443 ssl; ssl_certificate " << CaFile()
             << "; ssl_certificate_key " << d << "/key.pem; }\n}\n";
        test::WriteFileBytes(folder_.File("nginx.conf"), conf.str());
        ASSERT_TRUE(nginx_.Spawn({"ip", "netns", "exec", layout_.peerNamespace, "nginx", "-p", d, "-c",
                                  folder_.File("nginx.conf")},
                                 folder_.File("nginx.out")));
        for (int port : {8080, 8081, 8443})
            ASSERT_TRUE(Accepts(port)) << "nginx on port " << port << ": " << test::ReadFileBytes(folder_.File("error.log"));
    }

    std::string CaFile() const { return folder_.File("cert.pem"); }

    bool Accepts(int port) const
    {
        const sockaddr_in at = SocketAddress(layout_.server, uint16_t(port));
        for (int waited = 0; waited < 5000; waited += 20) {
            Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0)
                return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    test::TempDir folder_;
    test::ChildProcess nginx_;
};

// The monitor runs as a buyer's account would: by the counters.
TEST_P(IdleMonitorDownloads, TheDownloadIsNotOtherTraffic)
{
    const DownloadCase& downloadCase = GetParam();
    const std::string url = std::string(downloadCase.scheme) + "://" + Describe(layout_.server) + ":" +
                            std::to_string(downloadCase.port) + "/product";
    const int remote = endpoints_.at(Host::Remote).socket.get();
    const sockaddr_in local = endpoints_.at(Host::Local).address;
    const test::ChildRun run = test::RunAsUser(
        test::kUserA,
        [&] {
            IdleMonitor monitor;
            bool on = downloadCase.switchOnMidTransfer || monitor.SetIdleOnly(true);
            Download download(url, CaFile(), monitor, layout_.server);
            const bool started = WaitFor([&] { return download.Bytes() > 0; }, kDeadline);
            if (downloadCase.switchOnMidTransfer) {
                std::this_thread::sleep_for(kPeriod);
                on = monitor.SetIdleOnly(true);
            }
            const bool counters = monitor.Measure() == IdleMeasure::InterfaceCounters;
            const uint64_t before = download.Bytes();
            const auto start = Clock::now();
            bool judged = false;
            if (downloadCase.otherDatagramsPerSecond > 0) {
                PacedDatagrams traffic(remote, local, downloadCase.otherDatagramsPerSecond);
                judged = WaitFor([&] { return monitor.IsBusy(); }, kDeadline);
            } else {
                judged = HoldsThroughout([&] { return !monitor.IsBusy(); }, kDownloadWatch);
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const double rate = double(download.Bytes() - before) / seconds;
            std::ostringstream report;
            report << "on=" << Flag(on) << " counters=" << Flag(counters) << " started=" << Flag(started)
                   << " judged=" << Flag(judged) << " (" << rate / 1e6 << " MB/s)";
            return report.str();
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(run.ended && !run.crashed) << run.report;
    RecordProperty("report", run.report);
    EXPECT_EQ(run.report.substr(0, run.report.find(" (")), "on=1 counters=1 started=1 judged=1")
        << (downloadCase.busy ? "never turned busy: " : "turned busy: ") << run.report;
}

// A fast download here runs at tens to hundreds of MB/s; the threshold is
// 1024 bytes a second.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdleMonitorDownloads,
    ::testing::Values(DownloadCase{"FastHttpAloneStaysIdle", "http", 8080, false, 0, false},
                      DownloadCase{"FastHttpsAloneStaysIdle", "https", 8443, false, 0, false},
                      DownloadCase{"SwitchedOnMidTransferStaysIdle", "http", 8080, true, 0, false},
                      // 8400 bytes a second beside 20 KB/s of download.
                      DownloadCase{"OtherTrafficBesideASlowDownloadTurnsBusy", "http", 8081, false, 6, true}),
    [](const ::testing::TestParamInfo<DownloadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace haulmark
