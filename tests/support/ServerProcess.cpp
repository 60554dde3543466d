/*
 * Starts the helper servers that tests run against, each as a child process with its files in its
 * own temporary folder: nginx and tinyproxy from generated configuration files, and two project
 * servers that report their ports through a file. Start must come before the URL and log
 * accessors, which read the port fields and log files it sets up. RunCommand runs a one-off
 * command; RunCapturing does the same and captures both output streams into a temporary folder.
 */
#include "support/ServerProcess.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace haulmark::test {

namespace {

// Blank lines are dropped; a file that cannot be opened gives an empty list.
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

int RunCommand(const std::vector<std::string>& argv, const std::string& outputFile)
{
    // Returns -1 when the child cannot be spawned, otherwise whatever Wait returns.
    ChildProcess child;
    return child.Spawn(argv, outputFile) ? child.Wait() : -1;
}

CommandResult RunCapturing(const std::vector<std::string>& argv)
{
    TempDir capture;
    CommandResult result;
    {
        ChildProcess child;
        // When the spawn fails, status keeps its default from CommandResult, and the output files
        // are still read.
        if (child.Spawn(argv, capture.File("out"), capture.File("err")))
            result.status = child.Wait();
    }
    result.out = ReadFileBytes(capture.File("out"));
    result.err = ReadFileBytes(capture.File("err"));
    return result;
}

TestCertificate MakeTestCertificate(const std::string& folder)
{
    TestCertificate made{folder + "/cert.pem", folder + "/key.pem"};
    RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", NativePath(made.key), "-out",
                NativePath(made.certificate)},
               folder + "/openssl.log");
    return made;
}

bool NginxServer::Start(const std::string& root, const TestCertificate* tls)
{
    // A new port is chosen on every Start, which is why a restart after Stop lands on another
    // port. The port was only free when it was checked, so WaitForPort is the real test of
    // success.
    port_ = FreeLoopbackPort();
    tls_ = tls != nullptr;
    const std::string d = NativePath(dir_.path());
    std::ostringstream conf;
    // Runs in the foreground as a single process, so the child handle is the server itself. The
    // pid file, logs and temp folders stay inside dir_, and the user line is added only when the
    // test runs as root.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << (NativeUserIsRoot() ? "user root;\n" : "") << "pid " << d << "/nginx.pid;\n"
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
        conf << "    ssl_certificate " << NativePath(tls->certificate) << ";\n    ssl_certificate_key "
             << NativePath(tls->key) << ";\n";
    // The default rate of zero writes no limit_rate line.
    if (rateLimit_ > 0)
        conf << "    limit_rate " << rateLimit_ << ";\n";
    conf << "    root " << NativePath(root) << ";\n  }\n}\n";
    WriteFileBytes(dir_.File("nginx.conf"), conf.str());
    if (!process_.Spawn({"nginx", "-p", d, "-c", NativePath(dir_.File("nginx.conf"))}, dir_.File("stdout.log")))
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
         << "LogFile \"" << NativePath(dir_.File("tinyproxy.log")) << "\"\n";
    if (NativeUserIsRoot())
        conf << "User root\nGroup root\n";
    // BasicAuth is written only when user is non-empty, with the password as given.
    if (!user.empty())
        conf << "BasicAuth " << user << " " << password << "\n";
    WriteFileBytes(dir_.File("tinyproxy.conf"), conf.str());
    if (!process_.Spawn({"tinyproxy", "-d", "-c", NativePath(dir_.File("tinyproxy.conf"))}, dir_.File("stdout.log")))
        return false;
    return WaitForPort(port_, 5000);
}

std::string TinyproxyServer::Log() const { return ReadFileBytes(dir_.File("tinyproxy.log")); }

bool FaultServer::Start(const std::string& root)
{
    const std::string portFile = dir_.File("port");
    const std::string script = std::string(HAULMARK_TEST_SUPPORT_DIR) + "/fault_server.py";
    if (!process_.Spawn({"/usr/bin/python3", script, "--root", NativePath(root), "--port-file", NativePath(portFile),
                         "--log", NativePath(dir_.File("requests.log"))},
                        dir_.File("stdout.log")))
        return false;
    // Polls every 20 ms for about 5 s. A port counts only once the file ends with a newline, so a
    // half-written number is never parsed.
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
    // A ports file left over from an earlier Start in the same folder would otherwise be read as
    // the new server's ports.
    std::remove(portFile.c_str());
    WriteFileBytes(dir_.File("scenario.xml"), scenarioXml);
    // Port 0 lets the server pick its own ports, which it then reports in the port file.
    std::vector<std::string> argv = {HAULMARK_DEVSERVER, "--scenario", NativePath(dir_.File("scenario.xml")),
                                     "--http-port", "0", "--log", NativePath(dir_.File("requests.log")),
                                     "--port-file", NativePath(portFile)};
    if (tls)
        argv.insert(argv.end(),
                    {"--https-port", "0", "--cert", NativePath(tls->certificate), "--key", NativePath(tls->key)});
    if (!filesDir.empty())
        argv.insert(argv.end(), {"--files", NativePath(filesDir)});
    if (!process_.Spawn(argv, dir_.File("stdout.log")))
        return false;
    // The server renames the port file into place once it listens.
    for (int waited = 0; waited < 10000; waited += 20) {
        if (PathExists(portFile)) {
            // Example: the lines "http=8080" and "https=8443" set both ports. Start fails when the
            // http line is missing, or when the https line is missing while tls was given.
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
    // Re-reads the whole log every 10 ms until it has atLeast lines or about 5 s have passed; with
    // the default 0 it returns the first read at once.
    for (int waited = 0; lines.size() < atLeast && waited < 5000; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = ReadLines(dir_.File("requests.log"));
    }
    return lines;
}

}  // namespace haulmark::test
