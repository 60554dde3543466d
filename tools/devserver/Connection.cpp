/*
 * Implements Connection. Each request line is read byte by byte from the peer before the HTTP
 * library sees anything, then rewritten by EscapeExtraQueryMarks and buffered in requestLine_.
 * read serves that buffer first and the socket or TLS session after it. The target as sent is kept
 * in a thread_local so handlers can fetch it through OriginalRequestTarget, and the destructor
 * clears it. Open has to come first, because it sets the socket timeouts and makes the TLS accept.
 */
#include "devserver/Connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace haulmark::devserver {

namespace {

// The library's own limit for a request line.
constexpr size_t kMaxRequestLine = CPPHTTPLIB_REQUEST_URI_MAX_LENGTH + 64;

// One per thread: QueryTolerantServer runs a connection's loop and process_request for its
// requests on the same thread, so a handler sees the target its own connection last read.
thread_local std::string originalTarget;

void SetTimeout(socket_t sock, int option, time_t seconds)
{
    timeval timeout{seconds, 0};
    ::setsockopt(sock, SOL_SOCKET, option, &timeout, sizeof timeout);
}

// False on timeout, on a poll error, and when poll reports only other events, such as POLLHUP
// without POLLIN.
bool Poll(socket_t sock, short events, time_t seconds)
{
    pollfd waited{sock, events, 0};
    return ::poll(&waited, 1, int(seconds * 1000)) > 0 && (waited.revents & events) != 0;
}

// For a family other than IPv4 or IPv6, ip becomes empty and port is left as it was.
void AddressOf(const sockaddr_storage& address, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
        port = ntohs(ipv4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text);
        port = ntohs(ipv6.sin6_port);
    }
    ip = text;
}

}  // namespace

// Example: "POST /webclient.aspx?shop=7?id=5003 HTTP/1.1\r\n" sets target to
// "/webclient.aspx?shop=7?id=5003" and returns "POST /webclient.aspx?shop=7%3Fid=5003
// HTTP/1.1\r\n". A line with fewer than two spaces comes back unchanged, with target cleared.
std::string EscapeExtraQueryMarks(const std::string& requestLine, std::string& target)
{
    const size_t start = requestLine.find(' ');
    const size_t end = start == std::string::npos ? start : requestLine.find(' ', start + 1);
    if (end == std::string::npos) {
        target.clear();
        return requestLine;
    }
    target = requestLine.substr(start + 1, end - start - 1);
    std::string escaped;
    bool queryBegun = false;
    for (const char c : target) {
        if (c == '?' && queryBegun)
            escaped += "%3F";
        else
            escaped += c;
        // Set after the test, so the first '?' itself is copied as is and only the ones after it
        // are escaped.
        queryBegun = queryBegun || c == '?';
    }
    // The tail from end keeps the space, the version and the line ending.
    return requestLine.substr(0, start + 1) + escaped + requestLine.substr(end);
}

const std::string& OriginalRequestTarget() { return originalTarget; }

Connection::Connection(socket_t sock, SSL_CTX* tls, Timeouts timeouts)
    : sock_(sock), tls_(tls), timeouts_(timeouts)
{
}

// Clearing the target stops a later request on this thread from seeing this connection's target.
Connection::~Connection()
{
    Close(false);
    originalTarget.clear();
}

bool Connection::Open()
{
    SetTimeout(sock_, SO_RCVTIMEO, timeouts_.readSeconds);
    SetTimeout(sock_, SO_SNDTIMEO, timeouts_.writeSeconds);
    if (!tls_)
        return true;
    ssl_ = SSL_new(tls_);
    return ssl_ && SSL_set_fd(ssl_, sock_) == 1 && SSL_accept(ssl_) == 1;
}

bool Connection::WaitForRequest(time_t seconds)
{
    return (ssl_ && SSL_pending(ssl_) > 0) || Poll(sock_, POLLIN, seconds);
}

// Reads one byte at a time so that nothing past the line ending is taken from the socket; the
// headers and body stay there for read. The line is capped at kMaxRequestLine bytes. The result is
// false only when not one byte arrived.
bool Connection::ReadRequestLine()
{
    std::string line;
    char c = 0;
    while (line.size() < kMaxRequestLine && ReadFromPeer(&c, 1) == 1) {
        line += c;
        if (c == '\n')
            break;
    }
    requestLine_ = EscapeExtraQueryMarks(line, originalTarget);
    // Reset so that read hands the library the new line from its first byte.
    requestLineRead_ = 0;
    return !line.empty();
}

// Safe to call twice: sock_ is set to -1 at the end, and the second call returns at once.
void Connection::Close(bool graceful)
{
    if (sock_ < 0)
        return;
    if (ssl_) {
        if (graceful)
            SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    ::shutdown(sock_, SHUT_RDWR);
    ::close(sock_);
    sock_ = -1;
}

// Bytes of the buffered line count as readable without touching the socket. SSL_pending covers
// decrypted bytes that poll on the socket cannot see.
bool Connection::is_readable() const
{
    return requestLineRead_ < requestLine_.size() || (ssl_ && SSL_pending(ssl_) > 0) ||
           Poll(sock_, POLLIN, timeouts_.readSeconds);
}

bool Connection::is_writable() const { return Poll(sock_, POLLOUT, timeouts_.writeSeconds); }

ssize_t Connection::read(char* ptr, size_t size)
{
    if (requestLineRead_ < requestLine_.size()) {
        const size_t count = std::min(size, requestLine_.size() - requestLineRead_);
        requestLine_.copy(ptr, count, requestLineRead_);
        requestLineRead_ += count;
        return ssize_t(count);
    }
    return ReadFromPeer(ptr, size);
}

ssize_t Connection::ReadFromPeer(char* ptr, size_t size)
{
    if (!ssl_)
        return ::recv(sock_, ptr, size, 0);
    // SSL_read gives 0 or less on close or error, and both become -1, while plain recv gives 0 at
    // end of stream. ReadRequestLine stops on either, since it needs exactly 1.
    const int count = SSL_read(ssl_, ptr, int(std::min<size_t>(size, INT32_MAX)));
    return count > 0 ? count : -1;
}

ssize_t Connection::write(const char* ptr, size_t size)
{
    if (!ssl_)
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    const int count = SSL_write(ssl_, ptr, int(std::min<size_t>(size, INT32_MAX)));
    return count > 0 ? count : -1;
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, ip, port);
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, ip, port);
}

}  // namespace haulmark::devserver
