// Loopback ports for the tests' servers, over BSD sockets or Winsock.

#include "support/ServerProcess.h"

#include <chrono>
#include <cstdint>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include "platform/windows/UndoMacros.h"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace haulmark::test {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
using AddressLength = int;
// Winsock closes with closesocket, not close.
void CloseSocket(Socket socket) { ::closesocket(socket); }
// Winsock wants a start before the first socket, once per process.
Socket OpenSocket()
{
    // The static initializer runs WSAStartup once, on first use. If it failed, every later open
    // returns INVALID_SOCKET.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started ? ::socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
}
#else
using Socket = int;
using AddressLength = socklen_t;
void CloseSocket(Socket socket) { ::close(socket); }
Socket OpenSocket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
#endif

// Port 0 lets the system choose a free port at bind time.
sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The port a bound socket got; -1 when it could not bind.
int BindToFreePort(Socket socket)
{
    // Binding to port 0 and then reading the address back with getsockname gives the chosen port.
    // An invalid socket makes bind fail, so the result is -1.
    sockaddr_in address = LoopbackAddress(0);
    AddressLength length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

}  // namespace

// The port is only known to be free at the moment of the check. The socket is closed before
// returning, so another process may take the port before the caller binds it.
int FreeLoopbackPort()
{
    const Socket socket = OpenSocket();
    const int port = BindToFreePort(socket);
    CloseSocket(socket);
    return port;
}

// port_ is set only when both bind and listen succeed. Nothing here ever accepts, so connections
// wait in the backlog of 16 and never receive data.
SilentServer::SilentServer()
{
    const Socket socket = OpenSocket();
    socket_ = static_cast<std::intptr_t>(socket);
    const int port = BindToFreePort(socket);
    if (port > 0 && ::listen(socket, 16) == 0)
        port_ = port;
}

// The socket is closed even when bind or listen failed.
SilentServer::~SilentServer() { CloseSocket(static_cast<Socket>(socket_)); }

bool WaitForPort(int port, int timeoutMs)
{
    // Each try uses a fresh socket and 20 ms steps: a timeout of 1000 ms gives 50 tries.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        const Socket socket = OpenSocket();
        sockaddr_in address = LoopbackAddress(port);
        const bool open = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        CloseSocket(socket);
        if (open)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace haulmark::test
