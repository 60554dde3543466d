#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace haulmark::test {

namespace {

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

}  // namespace

pid_t SpawnWithOutput(const std::vector<std::string>& argv, const std::string& outputFile,
                      const std::string& errorFile)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (errorFile.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void TerminateProcess(pid_t& pid, int graceMs)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int waited = 0; waited < graceMs; waited += 10) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

int FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

SilentServer::SilentServer()
{
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(socket_, 16) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { ::close(socket_); }

bool WaitForPort(int port, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (open)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int RunCommand(const std::vector<std::string>& argv, const std::string& outputFile)
{
    pid_t pid = SpawnWithOutput(argv, outputFile);
    if (pid < 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

CommandResult RunCapturing(const std::vector<std::string>& argv)
{
    TempDir capture;
    CommandResult result;
    const pid_t pid = SpawnWithOutput(argv, capture.File("out"), capture.File("err"));
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = ReadFileBytes(capture.File("out"));
    result.err = ReadFileBytes(capture.File("err"));
    return result;
}

bool ChildProcess::Spawn(const std::vector<std::string>& argv, const std::string& outputFile)
{
    Terminate();
    pid_ = SpawnWithOutput(argv, outputFile);
    return pid_ > 0;
}

TestCertificate MakeTestCertificate(const std::string& folder)
{
    TestCertificate made{folder + "/cert.pem", folder + "/key.pem"};
    RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", made.key, "-out",
                made.certificate},
               folder + "/openssl.log");
    return made;
}

bool NginxServer::Start(const std::string& root, const TestCertificate* tls)
{
    port_ = FreeLoopbackPort();
    tls_ = tls != nullptr;
    const std::string d = dir_.path();
    std::ostringstream conf;
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << (geteuid() == 0 ? "user root;\n" : "") << "pid " << d << "/nginx.pid;\n"
         << "error_log " << d << "/error.log;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format requests '$request_method $request_uri $http_range $status';\n"
         << "  access_log " << d << "/access.log requests;\n"
         << "  client_body_temp_path " << d << "/body; proxy_temp_path " << d << "/proxy;\n"
         << "  fastcgi_temp_path " << d << "/fastcgi; uwsgi_temp_path " << d << "/uwsgi;\n"
         << "  scgi_temp_path " << d << "/scgi;\n"
         << "  default_type application/octet-stream;\n  sendfile on;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << (tls_ ? " ssl" : "") << ";\n";
    if (tls_)
        conf << "    ssl_certificate " << tls->certificate << ";\n    ssl_certificate_key " << tls->key << ";\n";
    if (rateLimit_ > 0)
        conf << "    limit_rate " << rateLimit_ << ";\n";
    conf << "    root " << root << ";\n  }\n}\n";
    WriteFileBytes(dir_.File("nginx.conf"), conf.str());
    if (!process_.Spawn({"nginx", "-p", d, "-c", dir_.File("nginx.conf")}, dir_.File("stdout.log")))
        return false;
    return WaitForPort(port_, 5000);
}

std::string NginxServer::Url(const std::string& path) const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> NginxServer::Requests() const
{
    // nginx writes its log line after the response; give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadLines(dir_.File("access.log"));
}

bool TinyproxyServer::Start(const std::string& user, const std::string& password, bool allowTunnels)
{
    port_ = FreeLoopbackPort();
    std::ostringstream conf;
    conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
         << "MaxClients 20\n" << (allowTunnels ? "" : "ConnectPort 443\n") << "LogLevel Info\n"
         << "LogFile \"" << dir_.File("tinyproxy.log") << "\"\n";
    if (geteuid() == 0)
        conf << "User root\nGroup root\n";
    if (!user.empty())
        conf << "BasicAuth " << user << " " << password << "\n";
    WriteFileBytes(dir_.File("tinyproxy.conf"), conf.str());
    if (!process_.Spawn({"tinyproxy", "-d", "-c", dir_.File("tinyproxy.conf")}, dir_.File("stdout.log")))
        return false;
    return WaitForPort(port_, 5000);
}

std::string TinyproxyServer::Log() const { return ReadFileBytes(dir_.File("tinyproxy.log")); }

bool FaultServer::Start(const std::string& root)
{
    const std::string portFile = dir_.File("port");
    const std::string script = std::string(HAULMARK_TEST_SUPPORT_DIR) + "/fault_server.py";
    if (!process_.Spawn({"/usr/bin/python3", script, "--root", root, "--port-file", portFile, "--log",
                         dir_.File("requests.log")},
                        dir_.File("stdout.log")))
        return false;
    for (int waited = 0; waited < 5000; waited += 20) {
        const std::string text = ReadFileBytes(portFile);
        if (!text.empty() && text.back() == '\n') {
            port_ = std::stoi(text);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string FaultServer::Url(const std::string& pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<std::string> FaultServer::Requests() const { return ReadLines(dir_.File("requests.log")); }


bool DevServer::Start(const std::string& scenarioXml, const std::string& filesDir, const TestCertificate* tls)
{
    const std::string portFile = dir_.File("ports");
    std::remove(portFile.c_str());
    WriteFileBytes(dir_.File("scenario.xml"), scenarioXml);
    std::vector<std::string> argv = {HAULMARK_DEVSERVER, "--scenario", dir_.File("scenario.xml"), "--http-port", "0",
                                     "--log", dir_.File("requests.log"), "--port-file", portFile};
    if (tls)
        argv.insert(argv.end(), {"--https-port", "0", "--cert", tls->certificate, "--key", tls->key});
    if (!filesDir.empty())
        argv.insert(argv.end(), {"--files", filesDir});
    if (!process_.Spawn(argv, dir_.File("stdout.log")))
        return false;
    // The server renames the port file into place once it listens.
    for (int waited = 0; waited < 10000; waited += 20) {
        if (PathExists(portFile)) {
            httpPort_ = httpsPort_ = 0;
            for (const std::string& line : ReadLines(portFile)) {
                if (line.rfind("http=", 0) == 0)
                    httpPort_ = std::stoi(line.substr(5));
                else if (line.rfind("https=", 0) == 0)
                    httpsPort_ = std::stoi(line.substr(6));
            }
            return httpPort_ > 0 && (!tls || httpsPort_ > 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string DevServer::HttpUrl(const std::string& pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(httpPort_) + pathAndQuery;
}

std::string DevServer::HttpsUrl(const std::string& pathAndQuery) const
{
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + pathAndQuery;
}

std::vector<std::string> DevServer::LogLines(size_t atLeast) const
{
    std::vector<std::string> lines = ReadLines(dir_.File("requests.log"));
    for (int waited = 0; lines.size() < atLeast && waited < 5000; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = ReadLines(dir_.File("requests.log"));
    }
    return lines;
}

}  // namespace haulmark::test
