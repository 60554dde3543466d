#include "platform/AutoResetEvent.h"

#include <chrono>

namespace haulmark {

void AutoResetEvent::Set()
{
    // Notified under the lock: a waiter that owns the event may destroy it as
    // soon as its wait returns, which it cannot before the lock is released.
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    signalled_.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

void AutoResetEvent::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    signalled_.wait(lock, [this] { return set_; });
    set_ = false;
}

bool AutoResetEvent::WaitFor(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!signalled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; }))
        return false;
    set_ = false;
    return true;
}

}  // namespace haulmark
