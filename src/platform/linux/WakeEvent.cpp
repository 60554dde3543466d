/*
 * Wakes a thread that waits on a socket. Create makes a non-blocking eventfd once. Set adds to its
 * counter from any thread. Wait polls the event together with an optional socket and drains the
 * counter.
 */
#include "platform/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace haulmark {

WakeEvent::~WakeEvent()
{
    const intptr_t event = event_.exchange(-1);
    if (event >= 0)
        ::close(int(event));
}

bool WakeEvent::Create()
{
    if (event_.load() >= 0)
        return true;
    const int made = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (made < 0)
        return false;
    event_ = made;
    return true;
}

void WakeEvent::Set()
{
    const intptr_t event = event_.load();
    if (event < 0)
        return;
    const uint64_t one = 1;
    const ssize_t written = ::write(int(event), &one, sizeof one);
    (void)written;  // a full counter wakes the waiter as well
}

bool WakeEvent::Wait(int socket, int timeoutMs, bool& woken, bool& readable)
{
    woken = readable = false;
    const int event = int(event_.load());
    pollfd waits[2] = {{event, POLLIN, 0}, {socket, POLLIN, 0}};
    // A negative socket makes poll wait on the event alone.
    const int ready = ::poll(waits, socket >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR;
    if (waits[0].revents != 0) {
        uint64_t count = 0;
        // Reading an eventfd resets its counter to zero, so several Sets before one Wait report a
        // single wake.
        const ssize_t got = ::read(event, &count, sizeof count);
        (void)got;
        woken = true;
    }
    readable = socket >= 0 && waits[1].revents != 0;
    return true;
}

}  // namespace haulmark
