#pragma once

// One client connection, plain or TLS, as the HTTP library's stream. It
// exists for one thing the library cannot do itself: a request target whose
// query holds a second '?' ("/webclient.aspx?shop=7?id=5003", what clients
// send for a configured address that carries a query of its own) is refused
// by the library's request-line parser with 400 before any handler runs. The
// connection reads each request line first and hands the library the target
// with every further '?' written as "%3F"; the target as sent stays at hand
// for the handlers (OriginalRequestTarget).

#include <httplib.h>
#include <openssl/ssl.h>
#include <string>

namespace haulmark::devserver {

class Connection : public httplib::Stream {
public:
    struct Timeouts {
        time_t readSeconds;
        time_t writeSeconds;
    };

    // Takes sock over; with tls, the TLS handshake is made on it (Open).
    Connection(socket_t sock, SSL_CTX* tls, Timeouts timeouts);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sets the timeouts and makes the TLS handshake; false when it failed.
    bool Open();
    // Waits up to seconds for the next request to begin; false when none does.
    bool WaitForRequest(time_t seconds);
    // Reads the next request line, fixed as above for the library to read.
    // False when the client sent none.
    bool ReadRequestLine();
    // Ends TLS (cleanly when graceful) and closes the socket.
    void Close(bool graceful);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return sock_; }

private:
    ssize_t ReadFromPeer(char* ptr, size_t size);

    socket_t sock_;
    SSL_CTX* tls_;
    SSL* ssl_ = nullptr;
    Timeouts timeouts_;
    std::string requestLine_;  // what the library reads before the socket
    size_t requestLineRead_ = 0;
};

// The request line with every '?' after the first in its target written as
// "%3F"; target receives the target as sent.
std::string EscapeExtraQueryMarks(const std::string& requestLine, std::string& target);

// The target of the request this thread handles, as the client sent it;
// empty outside a Connection's request.
const std::string& OriginalRequestTarget();

}  // namespace haulmark::devserver
