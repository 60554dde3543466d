#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace haulmark::test {

// A loopback TCP port that was free a moment ago.
int FreeLoopbackPort();

// A server on a loopback port that takes connections and never answers: the
// kernel accepts them for it, and nobody reads.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }

private:
    std::intptr_t socket_ = -1;
    int port_ = 0;
};
// Waits until something accepts connections on the loopback port.
bool WaitForPort(int port, int timeoutMs);

// A self-signed certificate for 127.0.0.1 and localhost.
struct TestCertificate {
    std::string certificate;
    std::string key;
};
TestCertificate MakeTestCertificate(const std::string& folder);

// nginx serving a folder with byte ranges and Last-Modified, over HTTP or
// HTTPS; its access log records each request's method, URI, Range and status.
class NginxServer {
public:
    // Slows every response down to bytesPerSecond (before Start), so that a
    // test can act while a download runs.
    void LimitRate(long bytesPerSecond) { rateLimit_ = bytesPerSecond; }
    bool Start(const std::string& root, const TestCertificate* tls = nullptr);
    // Ends the server, cutting its connections: an outage. Start brings it
    // back, on another port.
    void Stop() { process_.Terminate(); }
    int port() const { return port_; }
    std::string Url(const std::string& path) const;
    // One line a request: "METHOD URI RANGE STATUS" ("-" for no Range).
    std::vector<std::string> Requests() const;

private:
    TempDir dir_;
    ChildProcess process_;
    int port_ = 0;
    bool tls_ = false;
    long rateLimit_ = 0;
};

// tinyproxy on loopback, with basic authentication when a user is given. It
// tunnels (CONNECT) only to port 443, so loopback tunnels are refused with 403.
class TinyproxyServer {
public:
    // With allowTunnels it also tunnels (CONNECT) to loopback ports.
    bool Start(const std::string& user = "", const std::string& password = "", bool allowTunnels = false);
    int port() const { return port_; }
    std::string Log() const;

private:
    TempDir dir_;
    ChildProcess process_;
    int port_ = 0;
};

// The project's own scripted server for faults that no real server makes on
// demand. It serves files of a folder under /files/NAME; the query string
// chooses the fault (see fault_server.py).
class FaultServer {
public:
    bool Start(const std::string& root);
    int port() const { return port_; }
    std::string Url(const std::string& pathAndQuery) const;
    // One line a request: "METHOD TARGET RANGE PROXY-AUTHORIZATION" ("-" when
    // a header was not sent).
    std::vector<std::string> Requests() const;

private:
    TempDir dir_;
    ChildProcess process_;
    int port_ = 0;
};

// The project's reference transaction and file server (haulmark-devserver)
// on free loopback ports, answering transactions from a scenario document
// and serving a folder's files under /files/NAME. Its log has one JSON
// object a line for each request.
class DevServer {
public:
    // Listens over HTTP, and over HTTPS too when tls is given. filesDir may
    // be empty: then no file is served.
    bool Start(const std::string& scenarioXml, const std::string& filesDir, const TestCertificate* tls = nullptr);
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    std::string HttpUrl(const std::string& pathAndQuery) const;
    std::string HttpsUrl(const std::string& pathAndQuery) const;
    // The log lines so far. The server writes a line once it has answered,
    // so this waits (5 s at most) until there are at least atLeast of them.
    std::vector<std::string> LogLines(size_t atLeast = 0) const;

private:
    TempDir dir_;
    ChildProcess process_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
};

}  // namespace haulmark::test
