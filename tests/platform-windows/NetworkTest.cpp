/*
 * Exercises the Windows network layer. It covers strict dotted IPv4 parsing, the interface listing
 * produced in a one-line-per-interface counter layout and cut at a byte limit, reading another
 * listing source as a plain file, packet capture failing under Wine, and WakeEvent. WakeEvent's
 * Wait ends on a pending set, a readable socket or a timeout.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <winsock2.h>

#include "platform/Network.h"
#include "platform/PacketCapture.h"
#include "platform/WakeEvent.h"
#include "WindowsTestSupport.h"

namespace haulmark {
namespace {

struct AddressCase {
    const char* text;
    bool valid;
    uint32_t networkOrder;
};

TEST(WindowsNetwork, ParsesDottedIpv4AndRefusesTheRest)
{
    const AddressCase cases[] = {
        {"127.0.0.1", true, 0x0100007Fu},  {"10.1.2.3", true, 0x0302010Au}, {"255.255.255.255", true, 0xFFFFFFFFu},
        {"256.1.1.1", false, 0},          {"1.2.3", false, 0},             {"::1", false, 0},
        {"", false, 0},                   {"1.2.3.4 ", false, 0},
    };
    for (const AddressCase& c : cases) {
        uint32_t address = 0;
        EXPECT_EQ(ParseIpv4Address(c.text, address), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(address, c.networkOrder) << c.text;
        }
    }
    uint32_t untouched = 7;
    EXPECT_FALSE(ParseIpv4Address(nullptr, untouched));
}

// The interface table comes out in the listing's layout: "ifN:" and sixteen
// counters a line, loopback left out.
TEST(WindowsNetwork, InterfaceTableReadsAsAListing)
{
    std::string text;
    ASSERT_TRUE(ReadInterfaceListing(kSystemInterfaceListing, 1 << 20, text));
    // The interface name, then exactly sixteen space-separated counters, with nothing after them.
    const std::regex line(R"(if[0-9]+:( [0-9]+){16})");
    std::istringstream lines(text);
    int count = 0;
    for (std::string entry; std::getline(lines, entry); ++count)
        EXPECT_TRUE(std::regex_match(entry, line)) << entry;
    // Wine shows the host's interfaces; this machine has one besides loopback.
    EXPECT_GT(count, 0) << text;
}

TEST(WindowsNetwork, InterfaceListingIsCutAtTheLimit)
{
    std::string whole, cut;
    ASSERT_TRUE(ReadInterfaceListing(kSystemInterfaceListing, 1 << 20, whole));
    // The second read is cut to at most 5 bytes.
    ASSERT_TRUE(ReadInterfaceListing(kSystemInterfaceListing, 5, cut));
    EXPECT_LE(cut.size(), 5u);
}

TEST(WindowsNetwork, AnotherSourceIsReadAsAFile)
{
    test::ScratchFolder folder;
    const std::string path = folder.File("dev");
    const std::string listing = "eth9: 1 2 0 0 0 0 0 0 3 4 0 0 0 0 0 0\n";
    // Any path other than kSystemInterfaceListing is read as the contents of a file.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, listing.data(), DWORD(listing.size()), &written, nullptr);
    CloseHandle(file);
    std::string text;
    ASSERT_TRUE(ReadInterfaceListing(path, 1 << 20, text));
    EXPECT_EQ(text, listing);
    // A limit of 4 keeps the first four bytes, "eth9".
    ASSERT_TRUE(ReadInterfaceListing(path, 4, text));
    EXPECT_EQ(text, "eth9");
    EXPECT_FALSE(ReadInterfaceListing(folder.File("missing"), 1 << 20, text));
}

// Wine does not implement SIO_RCVALL: capture must fail and leave nothing
// open, so that the idle monitor falls back to the counters.
TEST(WindowsNetwork, PacketCaptureFailsCleanlyUnderWine)
{
    PacketCapture capture;
    EXPECT_FALSE(capture.Open());
    EXPECT_FALSE(capture.IsOpen());
    EXPECT_FALSE(MayCapturePackets());
    capture.Close();
}

TEST(WindowsNetwork, WakeEventWaitsForItsSetOnceOrTimesOut)
{
    WakeEvent event;
    ASSERT_TRUE(event.Create());
    // A second Create on the same event also succeeds.
    ASSERT_TRUE(event.Create());
    bool woken = true, readable = true;
    // A first argument of -1 means no socket. With no set pending, the 10 ms timeout ends the
    // wait: it returns true with both flags false.
    ASSERT_TRUE(event.Wait(-1, 10, woken, readable));
    EXPECT_FALSE(woken);
    EXPECT_FALSE(readable);

    event.Set();
    ASSERT_TRUE(event.Wait(-1, 0, woken, readable));
    EXPECT_TRUE(woken);
    ASSERT_TRUE(event.Wait(-1, 0, woken, readable));
    EXPECT_FALSE(woken) << "a set is taken once";

    std::thread setter([&event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        event.Set();
    });
    // The 10 s timeout is far longer than the setter's 50 ms sleep, so only the set can end this
    // wait in time.
    ASSERT_TRUE(event.Wait(-1, 10000, woken, readable));
    setter.join();
    EXPECT_TRUE(woken);
}

TEST(WindowsNetwork, WakeEventWaitsForAReadableSocketToo)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding to port 0 lets the system pick a port. getsockname then writes it back into local,
    // so the sendto below reaches the receiver.
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof local;
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&local), &size), 0);

    WakeEvent event;
    ASSERT_TRUE(event.Create());
    bool woken = true, readable = true;
    ASSERT_TRUE(event.Wait(int(receiver), 10, woken, readable));
    EXPECT_FALSE(woken);
    EXPECT_FALSE(readable);

    const SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_EQ(sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&local), sizeof local), 1);
    // The datagram waiting on the receiver ends the wait with readable set.
    ASSERT_TRUE(event.Wait(int(receiver), 10000, woken, readable));
    EXPECT_TRUE(readable);
    closesocket(sender);
    closesocket(receiver);
    WSACleanup();
}

}  // namespace
}  // namespace haulmark
