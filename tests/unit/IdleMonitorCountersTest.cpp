// The pieces the idle monitor judges traffic by: the interface counters'
// reader, the traffic between two readings, the rule that takes the
// download's own traffic off, and which captured datagrams count.

#include "download/InterfaceCounters.h"
#include "download/OtherTraffic.h"
#include "download/PacketCapture.h"
#include "platform/Network.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace haulmark {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// A /proc/net/dev line: received bytes and packets, six other receive
// counters, sent bytes and packets, six other send counters.
std::string Line(const std::string& name, uint64_t rxBytes, uint64_t rxPackets, uint64_t txBytes, uint64_t txPackets)
{
    return "  " + name + ": " + std::to_string(rxBytes) + " " + std::to_string(rxPackets) + " 7 7 7 7 7 7 " +
           std::to_string(txBytes) + " " + std::to_string(txPackets) + " 9 9 9 9 9 9\n";
}

const std::string kHeader =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
    "carrier compressed\n";

struct Expected {
    std::string name;
    uint64_t bytes;
    uint64_t packets;
};

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<Expected> interfaces;
};

void PrintTo(const ParseCase& parseCase, std::ostream* out) { *out << parseCase.name; }

class NetDevParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NetDevParsing, KeepsOnlyWellFormedLinesOfOtherInterfacesThanLoopback)
{
    const std::vector<InterfaceTotals> parsed = ParseNetDev(GetParam().text);
    const std::vector<Expected>& expected = GetParam().interfaces;
    ASSERT_EQ(parsed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(parsed[i].name, expected[i].name);
        EXPECT_EQ(parsed[i].bytes, expected[i].bytes) << parsed[i].name;
        EXPECT_EQ(parsed[i].packets, expected[i].packets) << parsed[i].name;
    }
}

const std::string kSixteen = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";  // bytes 1+9, packets 2+10

INSTANTIATE_TEST_SUITE_P(
    Cases, NetDevParsing,
    ::testing::Values(
        ParseCase{"AListingSumsBothDirections",
                  kHeader + Line("lo", 500, 5, 500, 5) + Line("eth0", 42620472, 952, 50209, 580) +
                      Line("wlan0", 0, 0, 0, 0),
                  {{"eth0", 42670681, 1532}, {"wlan0", 0, 0}}},
        // Kernels before 2.6.x left no blank after the colon once counters grew.
        ParseCase{"NoBlankAfterTheColon", "eth0:1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", {{"eth0", 10, 12}}},
        ParseCase{"TabsBetweenCounters", "\teth0:\t1\t2 3 4 5 6 7 8\t9 10 11 12 13 14 15 16\t\n", {{"eth0", 10, 12}}},
        ParseCase{"EmptyText", "", {}},
        ParseCase{"HeaderOnly", kHeader, {}},
        ParseCase{"LoopbackOnly", Line("lo", 1, 1, 1, 1), {}},
        ParseCase{"ALastLineWithoutNewlineMayBeCut", Line("eth0", 1, 1, 1, 1) + "eth1: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 1",
                  {{"eth0", 2, 2}}},
        ParseCase{"FifteenCounters", "eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n" + Line("eth1", 1, 1, 1, 1),
                  {{"eth1", 2, 2}}},
        ParseCase{"SeventeenCounters", "eth0:" + kSixteen.substr(0, kSixteen.size() - 1) + " 17\n", {}},
        ParseCase{"ANegativeCounter", "eth0: -1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", {}},
        ParseCase{"ALetterInACounter", "eth0: 1 2 3 4 5 6 7 8 9x 10 11 12 13 14 15 16\n", {}},
        ParseCase{"TrailingText", "eth0:" + kSixteen.substr(0, kSixteen.size() - 1) + " x\n", {}},
        ParseCase{"ACarriageReturn", "eth0:" + kSixteen.substr(0, kSixteen.size() - 1) + "\r\n", {}},
        ParseCase{"ACounterBeyond64Bits", "eth0: 18446744073709551616 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", {}},
        ParseCase{"The64BitMaximumSaturatesTheSum",
                  "eth0: 18446744073709551615 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n",
                  {{"eth0", kMax, 12}}},
        ParseCase{"ANameOfSixteenBytes", "abcdefghijklmnop:" + kSixteen, {}},
        ParseCase{"ANameOfFifteenBytes", "abcdefghijklmno:" + kSixteen, {{"abcdefghijklmno", 10, 12}}},
        ParseCase{"NamesThatNoInterfaceHas",
                  ":" + kSixteen + "a/b:" + kSixteen + "..:" + kSixteen + ".:" + kSixteen + "a b:" + kSixteen +
                      std::string("a\0b:", 4) + kSixteen + "a\x7f:" + kSixteen,
                  {}},
        ParseCase{"ANameOnce", Line("eth0", 1, 1, 1, 1) + Line("eth0", 5, 5, 5, 5), {{"eth0", 2, 2}}},
        ParseCase{"AZeroByteInTheCounters", "eth0: 1 2 3 4 5 6 7 8 9" + std::string(1, '\0') + " 10 11 12 13 14 15 16\n",
                  {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

std::vector<InterfaceTotals> Totals(const std::vector<Expected>& list)
{
    std::vector<InterfaceTotals> totals;
    for (const Expected& entry : list)
        totals.push_back({entry.name, entry.bytes, entry.packets});
    return totals;
}

struct DeltaCase {
    const char* name;
    std::vector<Expected> before;
    std::vector<Expected> after;
    uint64_t bytes;
    uint64_t packets;
};

void PrintTo(const DeltaCase& deltaCase, std::ostream* out) { *out << deltaCase.name; }

class TrafficBetweenReadings : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(TrafficBetweenReadings, CountsOnlyInterfacesWhoseCountersWent)
{
    const TrafficDelta delta = TrafficBetween(Totals(GetParam().before), Totals(GetParam().after));
    EXPECT_EQ(delta.bytes, GetParam().bytes);
    EXPECT_EQ(delta.packets, GetParam().packets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficBetweenReadings,
    ::testing::Values(
        DeltaCase{"GrowthOfEveryInterface", {{"a", 100, 1}, {"b", 1000, 10}}, {{"a", 150, 2}, {"b", 3000, 13}}, 2050,
                  4},
        DeltaCase{"OrderDoesNotMatter", {{"a", 100, 1}, {"b", 1000, 10}}, {{"b", 1000, 10}, {"a", 150, 2}}, 50, 1},
        // A counter that wrapped or was reset says nothing of this period;
        // taken as a huge jump it would hold the download for good.
        DeltaCase{"ACounterThatWentBackAddsNothing", {{"a", 5000, 50}, {"b", 100, 1}}, {{"a", 10, 1}, {"b", 2100, 3}},
                  2000, 2},
        DeltaCase{"PacketsBackBytesOnAddsNothing", {{"a", 5000, 50}}, {{"a", 6000, 1}}, 0, 0},
        DeltaCase{"ANewInterfaceAddsNothing", {{"a", 100, 1}}, {{"a", 100, 1}, {"new", 999999, 999}}, 0, 0},
        DeltaCase{"AGoneInterfaceAddsNothing", {{"a", 100, 1}, {"gone", 5, 5}}, {{"a", 200, 2}}, 100, 1},
        DeltaCase{"SumsSaturate", {{"a", 0, 0}, {"b", 0, 0}}, {{"a", kMax, kMax}, {"b", 5, 5}}, kMax, kMax}),
    [](const ::testing::TestParamInfo<DeltaCase>& info) { return std::string(info.param.name); });

TEST(InterfaceSelection, CountsDeviceInterfacesAloneWhenThereAreAny)
{
    const auto isDevice = [](const std::string& name) { return name.rfind("eth", 0) == 0; };
    // A bridge and a tunnel carry what eth0 carries a second time.
    std::vector<InterfaceTotals> chosen = SelectUplinks(Totals({{"br0", 1, 1}, {"eth0", 2, 2}, {"tun0", 3, 3}}), isDevice);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].name, "eth0");
    // A container or a network namespace has virtual interfaces only.
    chosen = SelectUplinks(Totals({{"veth1", 1, 1}, {"tun0", 3, 3}}), isDevice);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].name, "veth1");
    EXPECT_EQ(chosen[1].name, "tun0");
}

TEST(InterfaceSelection, NamesThatCouldLeaveTheFolderAreNoDevices)
{
    EXPECT_FALSE(IsDeviceInterface(".."));
    EXPECT_FALSE(IsDeviceInterface("../../../dev"));
    EXPECT_FALSE(IsDeviceInterface(""));
    EXPECT_FALSE(IsDeviceInterface("lo"));  // virtual everywhere
}

// The download's TCP traffic on the wire, as the counters show it: full
// segments of 1448 body bytes each with 66 bytes of Ethernet, IPv4 and TCP
// headers, and an ACK of 66 bytes for every `segmentsPerAck` segments.
TrafficDelta DownloadOnTheWire(uint64_t segments, uint64_t segmentsPerAck)
{
    const uint64_t acks = segments / segmentsPerAck;
    return {segments * (1448 + 66) + acks * 66, segments + acks};
}

TEST(TrafficBeyondOwn, IsAllTheCountersShowWhenTheDownloadReportsNothing)
{
    EXPECT_EQ(TrafficBeyondOwn({5000, 40}, 0), 5000);
    EXPECT_EQ(TrafficBeyondOwn({0, 0}, 0), 0);
}

TEST(TrafficBeyondOwn, TheDownloadsHeadersAndAcksAreItsOwn)
{
    // 100 MB/s in one period, an ACK a segment and an ACK for two.
    for (uint64_t segmentsPerAck : {1, 2}) {
        const uint64_t segments = 69061;
        const TrafficDelta wire = DownloadOnTheWire(segments, segmentsPerAck);
        EXPECT_LE(TrafficBeyondOwn(wire, segments * 1448), 0) << segmentsPerAck;
        // Taking off the body alone leaves megabytes: a fast download
        // would call itself busy.
        EXPECT_GT(wire.bytes - segments * 1448, 1000u * 1000u);
    }
}

TEST(TrafficBeyondOwn, BodyCountedLateByTheTransferIsNoOtherTraffic)
{
    // The interfaces counted 10% more of the body than reached the transfer
    // by the period's end (100 ms of lag): it arrives in the next period.
    const uint64_t segments = 10000;
    const TrafficDelta wire = DownloadOnTheWire(segments, 2);
    EXPECT_LE(TrafficBeyondOwn(wire, segments * 1448 * 90 / 100), 0);
}

TEST(TrafficBeyondOwn, OtherTrafficBesideASlowDownloadShows)
{
    // 20 KB/s of download and 8400 bytes of other traffic in six datagrams.
    const uint64_t segments = 14;
    TrafficDelta wire = DownloadOnTheWire(segments, 2);
    wire.bytes += 6 * 1400;
    wire.packets += 6;
    EXPECT_GE(TrafficBeyondOwn(wire, segments * 1448), 1024);
}

TEST(TrafficBeyondOwn, HeadersAreTakenOffForNoMorePacketsThanTheDownloadCanHave)
{
    // 1000 body bytes are two segments and two ACKs at most; the other 200
    // small packets are other traffic of 100 bytes each.
    const TrafficDelta wire{1000 + 4 * 66 + 200 * 100, 204};
    EXPECT_EQ(TrafficBeyondOwn(wire, 1000), int64_t(200 * 100 - 4 * (kHeaderBytesPerPacket - 66) - 1000 / kLagShare));
}

TEST(TrafficBeyondOwn, NoOverflowAtTheLimits)
{
    const int64_t limit = int64_t(1) << 61;
    EXPECT_EQ(TrafficBeyondOwn({kMax, kMax}, kMax), 0);
    EXPECT_EQ(TrafficBeyondOwn({kMax, 0}, 1), limit - 1);
    EXPECT_EQ(TrafficBeyondOwn({0, kMax}, kMax), -limit);
}

struct JudgeCase {
    const char* name;
    std::vector<int64_t> periods;  // bytes beyond the download's own; 0x7ff...: restart
    std::vector<bool> busy;
};

void PrintTo(const JudgeCase& judgeCase, std::ostream* out) { *out << judgeCase.name; }

class JudgingPeriods : public ::testing::TestWithParam<JudgeCase> {};

constexpr int64_t kRestart = std::numeric_limits<int64_t>::max();
constexpr int64_t kEdge = std::numeric_limits<int64_t>::max() - 1;

TEST_P(JudgingPeriods, OtherTrafficMustShowInThePeriodAndInTheTwoLast)
{
    OtherTrafficJudge judge;
    std::vector<bool> verdicts;
    for (int64_t beyondOwn : GetParam().periods) {
        if (beyondOwn == kRestart)
            judge.Restart();
        else
            verdicts.push_back(judge.IsBusy(beyondOwn, 1024));
    }
    EXPECT_EQ(verdicts, GetParam().busy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgingPeriods,
    ::testing::Values(JudgeCase{"OtherTrafficShowsAtOnce", {5000, 5000, 5000}, {true, true, true}},
                      JudgeCase{"TheThreshold", {1023, 0, 1024}, {false, false, true}},
                      JudgeCase{"TrafficThatStopsClearsAtOnce", {5000, 0, 0}, {true, false, false}},
                      // A queue that drained in one period fills in the next.
                      JudgeCase{"ASwingUpAfterASwingDown", {-3000000, 2000000, -1500000, 1400000},
                                {false, false, false, false}},
                      // The allowance leaves steady periods below zero.
                      JudgeCase{"ASwingUpFromSteadyState", {-400000, -400000, 350000}, {false, false, false}},
                      JudgeCase{"OtherTrafficAfterASwingDownShowsAPeriodLater", {-4500, 5000, 5000},
                                {false, false, true}},
                      JudgeCase{"ARestartForgetsThePeriodBefore", {-1000000, kRestart, 5000}, {false, true}},
                      JudgeCase{"TheLimits", {-kEdge, kEdge, kEdge, -kEdge}, {false, false, true, false}}),
    [](const ::testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.name); });

// An IPv4 header of total length `totalLength` from source to destination.
uint32_t Address(const char* text)
{
    uint32_t address = 0;
    EXPECT_TRUE(ParseIpv4Address(text, address)) << text;
    return address;
}

std::vector<unsigned char> Datagram(const char* source, const char* destination, uint16_t totalLength,
                                    size_t capturedSize, unsigned char version = 4)
{
    std::vector<unsigned char> bytes(std::max<size_t>(capturedSize, 20), 0);
    bytes[0] = static_cast<unsigned char>(version << 4 | 5);
    bytes[2] = static_cast<unsigned char>(totalLength >> 8);
    bytes[3] = static_cast<unsigned char>(totalLength & 0xFF);
    const uint32_t from = Address(source), to = Address(destination);
    std::memcpy(&bytes[12], &from, sizeof from);
    std::memcpy(&bytes[16], &to, sizeof to);
    return bytes;
}

struct DatagramCase {
    const char* name;
    std::vector<unsigned char> datagram;
    size_t size;
    const char* server;  // nullptr: none
    uint32_t counted;
};

void PrintTo(const DatagramCase& datagramCase, std::ostream* out) { *out << datagramCase.name; }

class CapturedDatagrams : public ::testing::TestWithParam<DatagramCase> {};

TEST_P(CapturedDatagrams, CountTheirLengthWhenTheyCrossTheSubnetAndAreNotTheServers)
{
    const DatagramCase& datagramCase = GetParam();
    const uint32_t server = datagramCase.server ? Address(datagramCase.server) : 0;
    EXPECT_EQ(OutsideLength(datagramCase.datagram.data(), datagramCase.size, Address("255.255.255.0"), server),
              datagramCase.counted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapturedDatagrams,
    ::testing::Values(
        DatagramCase{"Incoming", Datagram("8.8.8.8", "10.0.0.5", 1400, 1400), 1400, "1.2.3.4", 1400},
        DatagramCase{"Outgoing", Datagram("10.0.0.5", "8.8.8.8", 600, 600), 600, nullptr, 600},
        DatagramCase{"SameSubnet", Datagram("10.0.0.9", "10.0.0.5", 1400, 1400), 1400, nullptr, 0},
        DatagramCase{"FromTheServer", Datagram("1.2.3.4", "10.0.0.5", 1400, 1400), 1400, "1.2.3.4", 0},
        DatagramCase{"ToTheServer", Datagram("10.0.0.5", "1.2.3.4", 52, 52), 52, "1.2.3.4", 0},
        DatagramCase{"NoServerNoExemption", Datagram("0.0.0.0", "10.0.0.5", 300, 300), 300, nullptr, 300},
        // Short frames are padded by the link; the header tells the truth.
        DatagramCase{"LinkPadding", Datagram("8.8.8.8", "10.0.0.5", 28, 46), 46, nullptr, 28},
        // Big TCP leaves the length 0; a length beyond what came is a lie.
        DatagramCase{"LengthZero", Datagram("8.8.8.8", "10.0.0.5", 0, 100), 150000, nullptr, 150000},
        DatagramCase{"LengthBeyondTheDatagram", Datagram("8.8.8.8", "10.0.0.5", 9000, 100), 100, nullptr, 100},
        DatagramCase{"NotIpv4", Datagram("8.8.8.8", "10.0.0.5", 1400, 1400, 6), 1400, nullptr, 0},
        DatagramCase{"ShorterThanAHeader", Datagram("8.8.8.8", "10.0.0.5", 19, 20), 19, nullptr, 0}),
    [](const ::testing::TestParamInfo<DatagramCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace haulmark
