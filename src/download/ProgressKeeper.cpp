#include "download/ProgressKeeper.h"

#include "platform/Clock.h"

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
    // The thread syncs through a descriptor of its own. On Linux it is
    // opened anew, not duplicated: a duplicate would share, and so keep, the
    // transfer's lock on the file. Windows lets no other writer open the
    // file, so there it is a duplicate handle, with the transfer's sharing
    // rules: Stop and Finish wait for the thread to close it.
    File file = OpenAgainForSync(partialFd);
    if (!file.IsOpen())
        return false;
    // Both points of the first record are on the disk, whatever an earlier
    // run left unsynced.
    file.SyncData();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        recordPath_ = recordPath;
        record_ = start;
        noted_ = synced_ = start.written;
        stopping_ = syncWanted_ = closed_ = false;
        if (!TryWriteRecord(start.written, /*sync=*/true))
            return false;
    }
    intervalMs_ = intervalMs;
    lastWriteTick_ = TickCount();
    try {
        thread_ = std::thread(&ProgressKeeper::SyncWhenAsked, this, std::move(file));
    } catch (const std::system_error&) {
        return false;
    }
    active_ = true;
    return true;
}

void ProgressKeeper::Note(const ProgressPoint& point)
{
    const uint32_t now = TickCount();
    const bool due = now - lastWriteTick_ >= intervalMs_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noted_ = point;
        if (!due)
            return;
        TryWriteRecord(point, /*sync=*/false);
        syncWanted_ = true;
    }
    lastWriteTick_ = now;
    wake_.notify_all();
}

// The record is a help for later, never a reason for the transfer to fail:
// a record that cannot be written (no memory, no room) is not.
bool ProgressKeeper::TryWriteRecord(const ProgressPoint& written, bool sync)
{
    try {
        return WriteRecord(written, sync);
    } catch (...) {
        return false;
    }
}

bool ProgressKeeper::Finish(const ProgressPoint& point)
{
    if (!active_)
        return false;
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        written = TryWriteRecord(point, /*sync=*/false);
        closed_ = true;
    }
    EndThread();
    JoinThread();
    return written;
}

void ProgressKeeper::Stop()
{
    if (!active_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    EndThread();
    JoinThread();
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

// Syncs the partial file after each record the worker wrote, so that the
// next record can name the point as synced.
void ProgressKeeper::SyncWhenAsked(File file)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || syncWanted_; });
        if (stopping_)
            break;
        syncWanted_ = false;
        // Everything up to noted was written before this sync began.
        const ProgressPoint noted = noted_;
        lock.unlock();
        const bool synced = file.SyncData();
        lock.lock();
        if (synced)
            synced_ = noted;
    }
    lock.unlock();
    file.Close();
}

void ProgressKeeper::EndThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
