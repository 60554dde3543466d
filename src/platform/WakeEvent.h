#pragma once

#include <atomic>
#include <cstdint>

namespace haulmark {

// An event that any thread may set and one thread waits for, alone or
// together with a socket becoming readable. It lives as long as its owner,
// so that setting it never races its closing.
class WakeEvent {
public:
    WakeEvent() = default;
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Makes the event once; true when it exists.
    bool Create();
    void Set();

    // Waits up to timeoutMs for the event or, with socket >= 0, for the
    // socket to have something to read (an error included). woken and
    // readable tell which came; a set event is cleared. False when waiting
    // failed (an interruption is not a failure: it returns with neither).
    bool Wait(int socket, int timeoutMs, bool& woken, bool& readable);

private:
    // Linux: an eventfd; Windows: an event HANDLE.
    std::atomic<intptr_t> event_{-1};
};

}  // namespace haulmark
