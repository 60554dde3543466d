#include "platform/PacketCapture.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include "platform/windows/OutsideAddress.h"
#include "platform/windows/Win32.h"

namespace haulmark {

namespace {

// The first IPv4 address that is not loopback, in network byte order; 0
// when there is none. SIO_RCVALL listens on the interface the socket is
// bound to.
DWORD FirstOutsideAddress()
{
    uint32_t address = 0, mask = 0;
    return FirstOutsideIpv4Address(address, mask) ? address : 0;
}

bool ReceiveAll(SOCKET socket, DWORD address)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    if (bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    DWORD on = RCVALL_ON;
    DWORD returned = 0;
    if (WSAIoctl(socket, SIO_RCVALL, &on, sizeof on, nullptr, 0, &returned, nullptr, nullptr) != 0)
        return false;
    u_long nonBlocking = 1;
    return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

}  // namespace

// Each open socket holds one Winsock start, given back when it closes.
bool PacketCapture::Open()
{
    Close();
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    const DWORD address = FirstOutsideAddress();
    const SOCKET made = address != 0 ? ::socket(AF_INET, SOCK_RAW, IPPROTO_IP) : INVALID_SOCKET;
    if (made == INVALID_SOCKET || !ReceiveAll(made, address)) {
        if (made != INVALID_SOCKET)
            closesocket(made);
        WSACleanup();
        return false;
    }
    socket_ = int(made);
    return true;
}

void PacketCapture::Close()
{
    if (socket_ >= 0) {
        closesocket(SOCKET(socket_));
        WSACleanup();
    }
    socket_ = -1;
}

// The socket hands over IPv4 datagrams whole, from their header on.
PacketCapture::Read PacketCapture::ReadDatagram(std::vector<unsigned char>& buffer, size_t& size)
{
    const int received = recv(SOCKET(socket_), reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0);
    size_t got = 0;
    if (received == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEINTR)
            return Read::Skipped;
        if (error != WSAEMSGSIZE)
            return Read::Failed;
        got = buffer.size();  // cut to the buffer: the header still tells the length
    } else {
        got = size_t(received);
    }
    if (got == 0 || (buffer[0] >> 4) != 4)
        return Read::Skipped;
    size = got;
    return Read::Datagram;
}

bool MayCapturePackets()
{
    PacketCapture probe;
    return probe.Open();
}

}  // namespace haulmark
