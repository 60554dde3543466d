/*
 * Raises and clears an abort flag that sleeping threads wait on through the condition variable and
 * that libcurl polls through the progress callback Attach installs on a handle.
 */
#include "download/AbortSignal.h"

#include <chrono>

#include "download/CurlExchange.h"

namespace haulmark {

void AbortSignal::Request()
{
    {
        // Setting the flag under the mutex keeps a SleepFor that has just tested the predicate
        // from missing the notify.
        std::lock_guard<std::mutex> lock(mutex_);
        requested_ = true;
    }
    woken_.notify_all();
}

void AbortSignal::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = false;
}

bool AbortSignal::SleepFor(unsigned ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return !woken_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return requested_.load(); });
}

int AbortSignal::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const AbortSignal*>(self)->Requested() ? 1 : 0;
}

void AbortSignal::Attach(CURL* handle) const
{
    Require(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &AbortSignal::OnProgress), "Set progress error");
    Require(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this), "Set progress error");
    Require(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L), "Set progress error");
}

}  // namespace haulmark
