#include "platform/PacketCapture.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace haulmark {

namespace {

// Keeps IPv4 in the kernel; ReadDatagram checks again for what arrived
// before the filter was attached.
void AttachIpv4Filter(int socket)
{
    sock_filter ipv4Only[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, uint32_t(SKF_AD_OFF + SKF_AD_PROTOCOL)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),  // the whole datagram
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof ipv4Only / sizeof ipv4Only[0]), ipv4Only};
    // Without the filter the reader's own check still holds; it only costs more.
    (void)::setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

}  // namespace

bool PacketCapture::Open()
{
    Close();
    // Only a socket for all protocols also sees what this computer sends
    // (one for ETH_P_IP sees received datagrams alone).
    socket_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (socket_ < 0)
        return false;
    AttachIpv4Filter(socket_);
    return true;
}

void PacketCapture::Close()
{
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

PacketCapture::Read PacketCapture::ReadDatagram(std::vector<unsigned char>& buffer, size_t& size)
{
    // MSG_TRUNC gives the datagram's whole length even beyond the buffer.
    sockaddr_ll from{};
    socklen_t fromSize = sizeof from;
    const ssize_t received = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (received < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Read::Skipped : Read::Failed;
    if (from.sll_protocol != htons(ETH_P_IP))
        return Read::Skipped;
    // Frames addressed to another computer's hardware address reach the
    // socket on promiscuous interfaces and virtual links; they are not this
    // computer's traffic.
    if (from.sll_pkttype == PACKET_OTHERHOST)
        return Read::Skipped;
    // Loopback shows each datagram twice, leaving and arriving.
    if (from.sll_pkttype == PACKET_OUTGOING && from.sll_hatype == ARPHRD_LOOPBACK)
        return Read::Skipped;
    size = size_t(received);
    return Read::Datagram;
}

bool MayCapturePackets()
{
    // Protocol 0: the socket receives nothing, yet needs the same right.
    const int probe = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
}

}  // namespace haulmark
