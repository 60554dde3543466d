#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "download/ProgressRecord.h"
#include "platform/File.h"

namespace haulmark {

// Keeps the progress record of a running download up to date. The worker
// notes every chunk it has written; once an interval that also replaces the
// record with the latest point (a small file written and renamed: far less
// than a chunk costs). A thread of the keeper's own syncs the partial file's
// data meanwhile, so that the record can also name a point that a power cut
// does not take back. While the download runs the worker never waits for
// that sync; Finish and Stop do, because the thread's handle is the
// transfer's file too: on Windows it keeps the file's sharing rules, so the
// file is free for another transfer only once the thread has let it go.
class ProgressKeeper {
public:
    static constexpr unsigned kDefaultIntervalMs = 1000;

    ProgressKeeper() = default;
    ~ProgressKeeper();  // ends the thread; a sync in progress finishes first
    ProgressKeeper(const ProgressKeeper&) = delete;
    ProgressKeeper& operator=(const ProgressKeeper&) = delete;

    // Starts keeping the record at recordPath for the open partial file
    // partialFd: syncs what the file holds, writes a first record whose
    // points are both start.written, and starts the thread. False (and
    // nothing kept) when that record could not be written.
    bool Begin(int partialFd, const std::string& recordPath, const ProgressRecord& start,
               unsigned intervalMs = kDefaultIntervalMs);
    bool Active() const { return active_; }

    // The file now holds the payload up to point (worker thread).
    void Note(const ProgressPoint& point);
    // Writes the record with point as its written point now, then stops
    // keeping it, a sync in progress finished. False when the record could
    // not be written.
    bool Finish(const ProgressPoint& point);
    // Stops keeping the record, a sync in progress finished; the record
    // stays as it was last written.
    void Stop();

private:
    void SyncWhenAsked(File file);
    bool WriteRecord(const ProgressPoint& written, bool sync);     // with mutex_ held
    bool TryWriteRecord(const ProgressPoint& written, bool sync);  // the same; false for any exception
    void EndThread();
    void JoinThread();

    // The owner's alone.
    bool active_ = false;
    std::thread thread_;
    unsigned intervalMs_ = kDefaultIntervalMs;
    uint32_t lastWriteTick_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool syncWanted_ = false;
    bool closed_ = false;    // no more records: the owner has written the last one
    ProgressPoint noted_;    // what the file holds
    ProgressPoint synced_;   // what is on the disk
    std::string recordPath_;
    ProgressRecord record_;  // as last written
};

}  // namespace haulmark
