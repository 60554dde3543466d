#pragma once

#include <condition_variable>
#include <mutex>

namespace haulmark {

// An event that releases exactly one waiter per Set and then resets itself.
class AutoResetEvent {
public:
    void Set();
    void Reset();
    // Waits until the event is set and consumes the signal.
    void Wait();
    // Waits at most timeoutMs; true when the signal was consumed.
    bool WaitFor(unsigned timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false;
};

}  // namespace haulmark
