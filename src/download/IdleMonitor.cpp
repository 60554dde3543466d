#include "download/IdleMonitor.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/Clock.h"

namespace haulmark {

namespace {
constexpr size_t kIpv4HeaderSize = 20;
constexpr size_t kTotalLengthOffset = 2;
constexpr size_t kSourceOffset = 12;
constexpr size_t kDestinationOffset = 16;

uint32_t ReadAddress(const unsigned char* at)
{
    uint32_t address;
    std::memcpy(&address, at, sizeof address);
    return address;  // stays in network byte order
}
}  // namespace

uint32_t FirstInterfaceSubnetMask()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0xFFFFFFFFu;
    uint32_t mask = 0xFFFFFFFFu;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
            continue;
        if (entry->ifa_flags & IFF_LOOPBACK)
            continue;
        mask = reinterpret_cast<sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        break;
    }
    freeifaddrs(list);
    return mask;
}

IdleMonitor::IdleMonitor() = default;

IdleMonitor::~IdleMonitor() { Stop(); }

bool IdleMonitor::SetIdleOnly(bool on)
{
    std::lock_guard<std::mutex> control(controlMutex_);
    if (!on) {
        if (!running_.load())
            return false;
        running_ = false;
        CloseCapture();
        busy_ = false;
        return true;
    }
    if (running_.load() || !OpenCapture())
        return false;
    subnetMask_ = FirstInterfaceSubnetMask();
    busy_ = false;
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        byteCount_ = 0;
    }
    lastEvaluation_ = TickCount();
    running_ = true;  // before the thread starts: it ends at once when clear
    try {
        countingThread_ = std::thread(&IdleMonitor::CountLoop, this);
    } catch (const std::system_error&) {
        running_ = false;
        CloseCapture();
        return false;
    }
    return true;
}

void IdleMonitor::Stop() { SetIdleOnly(false); }

void IdleMonitor::SetServer(uint32_t address)
{
    std::lock_guard<std::mutex> lock(countMutex_);
    serverAddress_ = address;
}

void IdleMonitor::ClearServer() { SetServer(0); }

bool IdleMonitor::OpenCapture()
{
    // A packet socket sees the datagrams of every interface without their
    // link-layer header. Only one for all protocols also sees what this
    // computer sends (one for ETH_P_IP sees received datagrams alone), so
    // a filter keeps IPv4 in the kernel; CountLoop checks again for what
    // arrived before the filter was attached.
    captureSocket_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (captureSocket_ < 0)
        return false;
    sock_filter ipv4Only[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, uint32_t(SKF_AD_OFF + SKF_AD_PROTOCOL)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),  // the whole datagram
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof ipv4Only / sizeof ipv4Only[0]), ipv4Only};
    // Without the filter the loop's own check still holds; it only costs more.
    (void)::setsockopt(captureSocket_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    wakeDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor_ < 0) {
        ::close(captureSocket_);
        captureSocket_ = -1;
        return false;
    }
    return true;
}

// Wakes and joins the counting thread, then releases its descriptors.
void IdleMonitor::CloseCapture()
{
    if (wakeDescriptor_ >= 0) {
        const uint64_t one = 1;
        ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
        (void)written;
    }
    if (countingThread_.joinable())
        countingThread_.join();
    if (captureSocket_ >= 0)
        ::close(captureSocket_);
    if (wakeDescriptor_ >= 0)
        ::close(wakeDescriptor_);
    captureSocket_ = -1;
    wakeDescriptor_ = -1;
}

void IdleMonitor::EvaluateIfDue(uint32_t now)
{
    if (now - lastEvaluation_ < kEvaluationPeriodMs)
        return;
    std::lock_guard<std::mutex> lock(countMutex_);
    busy_ = byteCount_ >= kBusyThresholdBytes;
    byteCount_ = 0;
    lastEvaluation_ = now;
}

void IdleMonitor::CountPacket(const unsigned char* packet, size_t size)
{
    if (size < kIpv4HeaderSize || (packet[0] >> 4) != 4)
        return;
    // The header's total length leaves out link-layer padding of short
    // frames. It is 0 in datagrams beyond 64 KiB (big TCP), where the
    // captured size is the only measure.
    const size_t totalLength = size_t(packet[kTotalLengthOffset]) << 8 | packet[kTotalLengthOffset + 1];
    const uint32_t length = static_cast<uint32_t>(
        totalLength >= kIpv4HeaderSize && totalLength <= size ? totalLength : size);
    const uint32_t source = ReadAddress(packet + kSourceOffset);
    const uint32_t destination = ReadAddress(packet + kDestinationOffset);
    const uint32_t mask = subnetMask_.load();
    std::lock_guard<std::mutex> lock(countMutex_);
    if ((source & mask) == (destination & mask))
        return;
    if (source == serverAddress_ || destination == serverAddress_)
        return;
    // Saturate: a wrapped count would read as idle on a very fast link.
    const uint32_t room = std::numeric_limits<uint32_t>::max() - byteCount_;
    byteCount_ += length < room ? length : room;
}

// A counting thread that cannot go on (no memory for its buffer) leaves the
// connection counted as idle rather than ending the program.
void IdleMonitor::CountLoop()
{
    try {
        Count();
    } catch (...) {
        busy_ = false;
    }
}

void IdleMonitor::Count()
{
    std::vector<unsigned char> buffer(kReceiveBufferSize);
    while (running_.load()) {
        const uint32_t now = TickCount();
        EvaluateIfDue(now);
        // Wait no longer than the next evaluation, so that busy also clears
        // when no packet arrives at all.
        const uint32_t elapsed = now - lastEvaluation_;
        const int timeout = elapsed >= kEvaluationPeriodMs ? 0 : int(kEvaluationPeriodMs - elapsed);
        pollfd waits[2] = {{captureSocket_, POLLIN, 0}, {wakeDescriptor_, POLLIN, 0}};
        const int ready = ::poll(waits, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waits[1].revents != 0)
            break;
        // Any event on the socket, an error included, is read: an unread
        // error would wake every poll at once and spin.
        if (ready == 0 || waits[0].revents == 0)
            continue;
        // MSG_TRUNC gives the datagram's whole length even beyond the buffer.
        sockaddr_ll from{};
        socklen_t fromSize = sizeof from;
        const ssize_t received = ::recvfrom(captureSocket_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            break;
        }
        if (from.sll_protocol != htons(ETH_P_IP))
            continue;
        // Frames addressed to another computer's hardware address reach the
        // socket on promiscuous interfaces and virtual links; they are not
        // this computer's traffic.
        if (from.sll_pkttype == PACKET_OTHERHOST)
            continue;
        // Loopback shows each datagram twice, leaving and arriving.
        if (from.sll_pkttype == PACKET_OUTGOING && from.sll_hatype == ARPHRD_LOOPBACK)
            continue;
        CountPacket(buffer.data(), size_t(received));
    }
    // Counting ends here also when the socket fails; a busy flag left set
    // would hold waiting transfers for good.
    busy_ = false;
}

}  // namespace haulmark
