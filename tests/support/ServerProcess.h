#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TempDir.h"

namespace haulmark::test {

// A loopback TCP port that was free a moment ago.
int FreeLoopbackPort();
// Waits until something accepts connections on the loopback port.
bool WaitForPort(int port, int timeoutMs);
// Runs a command to its end; its exit status, or -1.
int RunCommand(const std::vector<std::string>& argv, const std::string& outputFile = "/dev/null");

// What a finished command printed, and how it ended.
struct CommandResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};
CommandResult RunCapturing(const std::vector<std::string>& argv);

// A child process, ended (TERM, then KILL) when the object goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Terminate(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Spawn(const std::vector<std::string>& argv, const std::string& outputFile);
    void Terminate();
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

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
    bool Start(const std::string& root, const TestCertificate* tls = nullptr);
    int port() const { return port_; }
    std::string Url(const std::string& path) const;
    // One line a request: "METHOD URI RANGE STATUS" ("-" for no Range).
    std::vector<std::string> Requests() const;

private:
    TempDir dir_;
    ChildProcess process_;
    int port_ = 0;
    bool tls_ = false;
};

// tinyproxy on loopback, with basic authentication when a user is given. It
// tunnels (CONNECT) only to port 443, so loopback tunnels are refused with 403.
class TinyproxyServer {
public:
    bool Start(const std::string& user = "", const std::string& password = "");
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

}  // namespace haulmark::test
