#include "platform/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace haulmark {

namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler touches: lock-free atomics only, read and written by the
// handler without any lock.
std::atomic<int> gPipeWriteEnd{-1};
std::atomic<int> gSignalsReceived{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

// The pipe from the handler to the watcher, made on first use and never
// closed (see the header); both ends non-blocking: the handler must never
// wait, and the reader drains it.
int PipeReadEnd()
{
    static const int readEnd = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;
        gPipeWriteEnd = ends[1];
        return ends[0];
    }();
    return readEnd;
}

// The signals that came in earlier, unread: the count starts anew with each object.
void DrainPipe()
{
    unsigned char bytes[64];
    while (::read(PipeReadEnd(), bytes, sizeof bytes) > 0) {
    }
}

// Async-signal-safe only: atomics, write, sigaction, raise.
extern "C" void OnTerminationSignal(int signal)
{
    const int savedErrno = errno;
    if (gSignalsReceived.fetch_add(1) > 0) {
        // The second one: the default disposition ends the process as soon
        // as this handler returns and the raised signal is unblocked.
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(signal, &byDefault, nullptr);
        ::raise(signal);
    } else {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal for the watcher: nothing is lost.
        [[maybe_unused]] const ssize_t written = ::write(gPipeWriteEnd.load(), &number, 1);
    }
    errno = savedErrno;
}

struct sigaction HandlerAction(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls elsewhere in the program go on by themselves.
    action.sa_flags = SA_RESTART;
    return action;
}

// The dispositions the object found, put back when it goes (indexed by signal).
struct sigaction gEarlier[NSIG];

}  // namespace

TerminationSignals::TerminationSignals()
{
    const struct sigaction ignore = HandlerAction(SIG_IGN);
    ::sigaction(SIGPIPE, &ignore, &gEarlier[SIGPIPE]);
    // Without its pipe (no descriptor left) the signals keep their defaults.
    if (PipeReadEnd() < 0)
        return;
    DrainPipe();
    gSignalsReceived = 0;
    const struct sigaction handle = HandlerAction(OnTerminationSignal);
    for (int signal : kTerminationSignals)
        ::sigaction(signal, &handle, &gEarlier[signal]);
}

TerminationSignals::~TerminationSignals()
{
    StopWatching();
    if (PipeReadEnd() >= 0)
        for (int signal : kTerminationSignals)
            ::sigaction(signal, &gEarlier[signal], nullptr);
    ::sigaction(SIGPIPE, &gEarlier[SIGPIPE], nullptr);
}

void TerminationSignals::Watch(std::function<void(int)> onSignal)
{
    StopWatching();
    if (PipeReadEnd() < 0)
        return;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0)
        return;
    watcher_ = std::thread([this, onSignal = std::move(onSignal)] { WatchLoop(onSignal); });
}

void TerminationSignals::StopWatching()
{
    if (!watcher_.joinable())
        return;
    const uint64_t one = 1;
    while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    watcher_.join();
    ::close(stopFd_);
    stopFd_ = -1;
}

void TerminationSignals::WatchLoop(const std::function<void(int)>& onSignal)
{
    bool reported = false;
    for (;;) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {PipeReadEnd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        unsigned char number = 0;
        if (::read(PipeReadEnd(), &number, 1) == 1 && !std::exchange(reported, true)) {
            // A report that cannot be handed on (no memory) leaves the
            // second signal to end the program.
            try {
                onSignal(number);
            } catch (...) {
            }
        }
    }
}

}  // namespace haulmark
