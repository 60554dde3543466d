#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/CurlHeader.h"

namespace haulmark {

// Lets the window call off network work that runs on another thread: the
// exchanges it is attached to end at libcurl's next progress call (about a
// second at most, sooner while data flows), and the waits between attempts
// end at once.
class AbortSignal {
public:
    void Request();
    void Reset();
    bool Requested() const { return requested_.load(); }

    // Sleeps for ms unless an abort comes first; false when it did.
    bool SleepFor(unsigned ms) const;

    // Makes the exchange of handle end once an abort is requested.
    void Attach(CURL* handle) const;

private:
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    std::atomic<bool> requested_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable woken_;
};

}  // namespace haulmark
