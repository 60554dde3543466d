#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "download/ProgressRecord.h"

namespace haulmark {

// Keeps the progress record of a running download up to date. The worker
// notes every chunk it has written, which costs it a lock and nothing more;
// a thread of the keeper's own replaces the record once an interval with the
// latest point and then syncs the partial file's data, so that the next
// record can also name a point that a power cut does not take back. The
// worker never waits for the disk.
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
    // keeping it. False when the record could not be written.
    bool Finish(const ProgressPoint& point);
    // Stops keeping the record; it stays as it was last written.
    void Stop();

private:
    void Run(int fd);
    bool WriteRecord(const ProgressPoint& written, bool sync);  // with recordMutex_ held
    void EndThread();
    void JoinThread();

    bool active_ = false;  // the owner's alone
    std::thread thread_;
    unsigned intervalMs_ = kDefaultIntervalMs;

    std::mutex pointMutex_;
    ProgressPoint noted_;

    std::mutex recordMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool closed_ = false;  // no more records: the owner has written the last one
    std::string recordPath_;
    ProgressRecord record_;  // as last written
    ProgressPoint synced_;   // on the disk
};

}  // namespace haulmark
