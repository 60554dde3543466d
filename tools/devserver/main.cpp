// haulmark-devserver: the reference transaction and file server on which
// sellers, the tests and the demo try stamped copies of the program.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/ToolFailure.h"
#include "devserver/CommandLine.h"
#include "devserver/FileService.h"
#include "devserver/QueryTolerantServer.h"
#include "devserver/RequestLog.h"
#include "devserver/Routes.h"
#include "devserver/Scenario.h"

namespace haulmark::devserver {
namespace {

using tool::BadInput;
using tool::Failed;
using tool::Failure;
using tool::kExitBadInput;
using tool::kExitFailed;
using tool::kExitOk;
using tool::ReadInputFile;
using tool::RequireInputFile;

// Every server binds this address alone, and the base URLs put into the scenario and printed at
// start-up name it too, so clients reach the servers only from the same machine.
constexpr const char* kLoopback = "127.0.0.1";

// Each check runs before any port is bound. A scenario that names the HTTP or HTTPS placeholder
// while that server is not configured is refused as bad input, because its URLs would otherwise be
// expanded with port 0.
Scenario LoadScenario(const Options& options)
{
    Scenario scenario;
    std::string error;
    if (!scenario.Parse(ReadInputFile(options.scenario), error))
        BadInput(options.scenario + ": " + error);
    if (!options.httpPort && scenario.UsesPlaceholder(kHttpPlaceholder))
        BadInput(options.scenario + ": uses " + kHttpPlaceholder + " but there is no --http-port");
    if (!options.httpsPort && scenario.UsesPlaceholder(kHttpsPlaceholder))
        BadInput(options.scenario + ": uses " + kHttpsPlaceholder + " but there is no --https-port");
    return scenario;
}

// Both files must exist first, so that a missing one gets its own message. is_valid is false when
// the server could not load them as a certificate and its matching key.
std::unique_ptr<httplib::Server> MakeTlsServer(const Options& options)
{
    RequireInputFile(options.certificate);
    RequireInputFile(options.key);
    auto server = std::make_unique<TlsServer>(options.certificate.c_str(), options.key.c_str());
    if (!server->is_valid())
        BadInput(options.certificate + " and " + options.key + ": not a PEM certificate and its key");
    return server;
}

// Port 0 lets bind_to_any_port choose a free port and returns it, so a request for 0 may yield,
// say, 40123. A fixed port returns itself on success or -1 on failure. Any result that is not
// positive ends the run with the failure status, not bad input.
int Bind(httplib::Server& server, int port)
{
    const int bound = port == 0 ? server.bind_to_any_port(kLoopback)
                                : (server.bind_to_port(kLoopback, port) ? port : -1);
    if (bound <= 0)
        Failed(std::string("cannot listen on ") + kLoopback + ":" + std::to_string(port));
    return bound;
}

std::string BaseUrl(const char* scheme, int port)
{
    return std::string(scheme) + "://" + kLoopback + ":" + std::to_string(port);
}

// Written under a temporary name and renamed, so that a reader never sees
// half of it.
void WritePortFile(const std::string& path, int httpPort, int httpsPort)
{
    // One line per configured server; with only HTTP bound to 8080 the file holds just
    // "http=8080\n".
    std::string text;
    if (httpPort)
        text += "http=" + std::to_string(httpPort) + "\n";
    if (httpsPort)
        text += "https=" + std::to_string(httpsPort) + "\n";
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    out.close();
    // The stream is checked after close so that a failed flush counts too. On any failure the
    // temporary file is removed, so no stray file is left beside the path.
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        BadInput(path + ": cannot be written");
    }
}

// Run blocks this set and WaitForStop waits on it, so both name the same two signals.
sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

// The servers' accept loops, each on its own thread, until a stop signal.
class Listeners {
public:
    Listeners() = default;
    ~Listeners() { StopAll(); }
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    // The server must already be bound, since its thread calls listen_after_bind. Each Listener
    // lives behind a unique_ptr, so the pointer the thread holds stays valid while the vector
    // grows.
    void Start(httplib::Server& server)
    {
        auto listener = std::make_unique<Listener>();
        listener->server = &server;
        Listener* self = listener.get();
        listener->thread = std::thread([this, self] {
            self->server->listen_after_bind();
            self->done = true;
            // A loop that returns before StopAll has begun has failed. Raising SIGTERM at the
            // whole process lets the blocked sigwait in WaitForStop return and stop the other
            // listeners.
            if (!stopping_) {
                failed_ = true;
                ::kill(::getpid(), SIGTERM);  // wakes WaitForStop
            }
        });
        listeners_.push_back(std::move(listener));
    }

    // Waits for SIGTERM or SIGINT, or for a listener to fail, and stops
    // them all; true when a listener failed.
    bool WaitForStop()
    {
        const sigset_t signals = StopSignals();
        int signal = 0;
        // This works only because Run blocked these signals before any thread was started, so they
        // stay pending until they are taken here.
        sigwait(&signals, &signal);
        StopAll();
        return failed_;
    }

private:
    struct Listener {
        httplib::Server* server = nullptr;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void StopAll()
    {
        // This is set first, so a loop that returns because of the stop below is not counted as a
        // failure. StopAll also runs from the destructor; by then the threads are already joined
        // and are skipped as not joinable.
        stopping_ = true;
        for (const auto& listener : listeners_) {
            // stop() does nothing to a loop that has not begun yet.
            while (!listener->done && !listener->server->is_running())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            listener->server->stop();
            if (listener->thread.joinable())
                listener->thread.join();
        }
    }

    std::vector<std::unique_ptr<Listener>> listeners_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
};

int Run(const std::vector<std::string>& args)
{
    // First of all: a stop signal during start-up waits for WaitForStop, and
    // every thread inherits the mask, so that only WaitForStop receives one.
    const sigset_t signals = StopSignals();
    // The signals are blocked before the command line is parsed and before any thread starts.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // SIGPIPE is ignored so that writing to a client that has closed its connection gives a write
    // error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    const Options options = ParseCommandLine(args);
    if (options.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    Scenario scenario = LoadScenario(options);
    FileService files;
    std::string error;
    if (!options.files.empty() && !files.SetRoot(options.files, error))
        BadInput(error);
    RequestLog log;
    if (!options.log.empty() && !log.Open(options.log, error))
        BadInput(error);

    std::unique_ptr<httplib::Server> http = options.httpPort ? std::make_unique<PlainServer>() : nullptr;
    std::unique_ptr<httplib::Server> https = options.httpsPort ? MakeTlsServer(options) : nullptr;
    // Binding comes before placeholder expansion, so a requested port 0 is replaced by the real
    // port in the scenario's URLs and in the port file.
    const int httpPort = http ? Bind(*http, *options.httpPort) : 0;
    const int httpsPort = https ? Bind(*https, *options.httpsPort) : 0;
    // An absent server contributes port 0, and LoadScenario has already made sure no placeholder
    // uses it.
    scenario.ExpandPlaceholders(BaseUrl("http", httpPort), BaseUrl("https", httpsPort));
    if (!options.portFile.empty())
        WritePortFile(options.portFile, httpPort, httpsPort);

    Listeners listeners;
    for (httplib::Server* server : {http.get(), https.get()}) {
        if (!server)
            continue;
        // Routes are installed before the accept loop starts, so no request is served without
        // them.
        InstallRoutes(*server, scenario, files, log);
        listeners.Start(*server);
    }
    std::fprintf(stderr, "haulmark-devserver: listening on%s%s\n",
                 http ? (" " + BaseUrl("http", httpPort)).c_str() : "",
                 https ? (" " + BaseUrl("https", httpsPort)).c_str() : "");
    // A listener failure maps to the failure exit status, and a stop signal maps to success.
    return listeners.WaitForStop() ? kExitFailed : kExitOk;
}

}  // namespace
}  // namespace haulmark::devserver

int main(int argc, char** argv)
{
    try {
        return haulmark::devserver::Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const haulmark::devserver::CommandLineError& error) {
        std::fprintf(stderr, "haulmark-devserver: %s\n", error.what());
        return haulmark::tool::kExitBadInput;
    } catch (const haulmark::tool::Failure& failure) {
        std::fprintf(stderr, "haulmark-devserver: %s\n", failure.message.c_str());
        return failure.status;
    }
}
