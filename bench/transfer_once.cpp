// Downloads one URL with TransferTask and prints what it cost:
//   haulmark-bench-transfer URL OUTPUT
// Output lines (key=value): wall_s, cpu_s, user_s, sys_s, bytes, crc32.
// Exit status 0 only when the download completed.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "download/TransferTask.h"
#include "platform/Clock.h"

namespace {

using haulmark::TransferEvent;

// Filled on the worker thread, read by main once the final event arrived.
struct Finish {
    std::mutex lock;
    std::condition_variable arrived;
    bool done = false;
    TransferEvent event = TransferEvent::Failed;
    uint64_t bytesDone = 0;
};

void OnEvent(void* userData, TransferEvent event, uint64_t bytesDone, uint64_t /*totalSize*/)
{
    // Progress comes once per received chunk: keep it free.
    if (event == TransferEvent::Progress || event == TransferEvent::Paused || event == TransferEvent::Retrying)
        return;
    auto* finish = static_cast<Finish*>(userData);
    {
        std::lock_guard<std::mutex> guard(finish->lock);
        finish->done = true;
        finish->event = event;
        finish->bytesDone = bytesDone;
    }
    finish->arrived.notify_one();
}

const char* EventName(TransferEvent event)
{
    switch (event) {
    case TransferEvent::Complete: return "complete";
    case TransferEvent::Stopped: return "stopped";
    case TransferEvent::Paused: return "paused";
    case TransferEvent::Progress: return "progress";
    case TransferEvent::Failed: return "failed";
    case TransferEvent::NotFound: return "not-found";
    case TransferEvent::Retrying: return "retrying";
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL OUTPUT\n", argv[0]);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();

    haulmark::DownloadRequest request;
    request.sizeStamp = haulmark::DownloadRequest::kSizeStamp;
    request.url = argv[1];
    request.finalPath = argv[2];

    Finish finish;
    uint32_t checksum = 0;
    {
        haulmark::TransferTask task;
        haulmark::TransferInfo info;
        const int startResult = task.Start(request, &info, &finish, &OnEvent);
        if (startResult != haulmark::StartResult::Ready) {
            std::fprintf(stderr, "start failed: %d\n", startResult);
            return 1;
        }
        if (task.Go() != 0) {
            std::fprintf(stderr, "go refused\n");
            return 1;
        }
        std::unique_lock<std::mutex> guard(finish.lock);
        finish.arrived.wait(guard, [&] { return finish.done; });
        checksum = task.Checksum();
    }  // joins the worker, so its CPU time is in the figures below

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double user = 0, sys = 0;  // all threads of the process, ended ones included
    haulmark::ProcessCpuSeconds(user, sys);

    std::printf("wall_s=%.6f\ncpu_s=%.6f\nuser_s=%.6f\nsys_s=%.6f\nbytes=%llu\ncrc32=%08x\n", wall, user + sys, user, sys,
                static_cast<unsigned long long>(finish.bytesDone), checksum);
    if (finish.event != TransferEvent::Complete) {
        std::fprintf(stderr, "download ended: %s\n", EventName(finish.event));
        return 1;
    }
    return 0;
}
