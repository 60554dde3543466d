#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "download/TransferTask.h"

namespace haulmark::test {

// Records a transfer's events and lets a test wait for them. onProgress and
// onRetrying, when set, run on the worker thread with those events.
class TransferEvents {
public:
    struct Entry {
        TransferEvent event;
        uint64_t bytesDone;
        uint64_t totalSize;
    };

    static void Callback(void* self, TransferEvent event, uint64_t bytesDone, uint64_t totalSize)
    {
        static_cast<TransferEvents*>(self)->Record(event, bytesDone, totalSize);
    }

    std::function<void(uint64_t bytesDone)> onProgress;
    // Runs on the worker thread with each Retrying event.
    std::function<void()> onRetrying;
    // Runs on the worker thread with the event that ends the worker.
    std::function<void(TransferEvent)> onEnd;

    // Waits for the event (a guard against hangs, not a speed check).
    bool WaitFor(TransferEvent event, int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return Count(event) > seen(event); })
                   ? (++consumed_[Index(event)], true)
                   : false;
    }

    // Waits for the event that ends the worker: Complete, Stopped, Failed or NotFound.
    TransferEvent WaitForEnd(int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ended_; });
        return ended_ ? last_ : TransferEvent::Progress;
    }

    std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

    uint64_t LastBytesDone()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.empty() ? 0 : entries_.back().bytesDone;
    }

private:
    static int Index(TransferEvent event) { return int(event) - 40; }
    int Count(TransferEvent event) const
    {
        int n = 0;
        for (const Entry& e : entries_)
            n += e.event == event;
        return n;
    }
    int seen(TransferEvent event) const { return consumed_[Index(event)]; }

    void Record(TransferEvent event, uint64_t bytesDone, uint64_t totalSize)
    {
        if (event == TransferEvent::Progress && onProgress)
            onProgress(bytesDone);
        if (event == TransferEvent::Retrying && onRetrying)
            onRetrying();
        const bool ends =
            event != TransferEvent::Progress && event != TransferEvent::Paused && event != TransferEvent::Retrying;
        if (ends && onEnd)
            onEnd(event);
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({event, bytesDone, totalSize});
        if (ends) {
            ended_ = true;
            last_ = event;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    int consumed_[7] = {};
    bool ended_ = false;
    TransferEvent last_ = TransferEvent::Progress;
};

inline DownloadRequest MakeRequest(const std::string& url, const std::string& finalPath, bool resume = false)
{
    DownloadRequest request;
    request.sizeStamp = DownloadRequest::kSizeStamp;
    request.url = url;
    request.finalPath = finalPath;
    request.resume = resume ? 1 : 0;
    return request;
}

// Waits short where the program waits long, so that retries take no time.
inline TransferTiming QuickTiming()
{
    TransferTiming timing;
    timing.queryDelaysMs = {0, 50, 50, 50};
    timing.retryDelaysMs = {50, 100, 150, 200, 250};
    return timing;
}

}  // namespace haulmark::test
