#include "download/ProgressKeeper.h"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace haulmark {

ProgressKeeper::~ProgressKeeper()
{
    EndThread();
    JoinThread();
}

bool ProgressKeeper::Begin(int partialFd, const std::string& recordPath, const ProgressRecord& start,
                           unsigned intervalMs)
{
    Stop();
    JoinThread();
    // The thread syncs through a descriptor of its own, which outlives the
    // transfer's if the transfer ends while a sync runs.
    const int fd = ::fcntl(partialFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Both points of the first record are on the disk, whatever an earlier
    // run left unsynced.
    ::fdatasync(fd);
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        recordPath_ = recordPath;
        record_ = start;
        synced_ = start.written;
        stopping_ = false;
        closed_ = false;
        if (!WriteRecord(start.written, /*sync=*/true)) {
            ::close(fd);
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(pointMutex_);
        noted_ = start.written;
    }
    intervalMs_ = intervalMs;
    try {
        thread_ = std::thread(&ProgressKeeper::Run, this, fd);
    } catch (const std::system_error&) {
        ::close(fd);
        return false;
    }
    active_ = true;
    return true;
}

void ProgressKeeper::Note(const ProgressPoint& point)
{
    std::lock_guard<std::mutex> lock(pointMutex_);
    noted_ = point;
}

bool ProgressKeeper::Finish(const ProgressPoint& point)
{
    if (!active_)
        return false;
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        written = WriteRecord(point, /*sync=*/false);
        closed_ = true;
    }
    EndThread();
    return written;
}

void ProgressKeeper::Stop()
{
    if (!active_)
        return;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        closed_ = true;
    }
    EndThread();
}

bool ProgressKeeper::WriteRecord(const ProgressPoint& written, bool sync)
{
    if (closed_)
        return false;
    ProgressRecord next = record_;
    next.written = written;
    // A download that started again from zero has nothing synced yet.
    next.synced = synced_.bytes <= written.bytes ? synced_ : ProgressPoint{};
    if (!WriteProgressRecord(recordPath_, next, sync))
        return false;
    record_ = next;
    return true;
}

void ProgressKeeper::Run(int fd)
{
    std::unique_lock<std::mutex> lock(recordMutex_);
    for (;;) {
        wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stopping_; });
        if (stopping_)
            break;
        ProgressPoint latest;
        {
            std::lock_guard<std::mutex> pointLock(pointMutex_);
            latest = noted_;
        }
        if (!(latest == record_.written) || !(synced_ == record_.synced))
            WriteRecord(latest, /*sync=*/true);
        if (latest == synced_)
            continue;
        // Everything up to latest was written before this sync began.
        lock.unlock();
        const bool synced = ::fdatasync(fd) == 0;
        lock.lock();
        if (synced)
            synced_ = latest;
    }
    lock.unlock();
    ::close(fd);
}

void ProgressKeeper::EndThread()
{
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    active_ = false;
}

void ProgressKeeper::JoinThread()
{
    if (thread_.joinable())
        thread_.join();
}

}  // namespace haulmark
