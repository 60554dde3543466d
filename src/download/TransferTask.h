#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/Crc32.h"
#include "download/CurlExchange.h"
#include "download/AbortSignal.h"
#include "download/IdleMonitor.h"
#include "download/PartialFile.h"
#include "download/ProgressKeeper.h"
#include "download/TransferTypes.h"
#include "platform/AutoResetEvent.h"
#include "platform/File.h"

namespace haulmark {

// The waits of a transfer. The defaults are the program's; tests shorten them.
struct TransferTiming {
    // Pause after each of the server-information queries at start.
    std::vector<unsigned> queryDelaysMs{0, 1000, 2000, 3000};
    // Pauses before asking again, from bytes done, after a connection was
    // cut; one attempt per entry. Only for servers that accept byte ranges.
    std::vector<unsigned> retryDelaysMs{1000, 2000, 4000, 8000, 16000};
    // No byte for this long counts as a cut connection.
    unsigned stallTimeoutMs = 60000;
    // How often a running transfer looks for pause and stop requests.
    unsigned pollMs = 100;
    // The longest a server's Retry-After is followed.
    unsigned retryAfterCapMs = 60000;
    // How often the progress record is replaced while the transfer runs.
    unsigned progressRecordMs = ProgressKeeper::kDefaultIntervalMs;
};

// What the worker waits for between two attempts.
struct RetryWait {
    unsigned seconds = 0;  // left before the next attempt
    TransferFault fault = TransferFault::None;
    long status = 0;  // the HTTP status, for ServerAnswer
};

// Downloads one file over HTTP or HTTPS into a partial file on a worker
// thread of its own, with pause and resume, a stop that keeps the progress
// for a later run, and a CRC-32 of the payload.
class TransferTask {
public:
    static constexpr const char* kTraceMarker = "\nKcURLLaunchDLTask\n";
    static constexpr const char* kRangePrefix = "Range: bytes=";
    static constexpr long kReceiveBufferBytes = 256 * 1024;
    // Progress events come at most this often (and always for the last byte):
    // each one may wake the owner's window.
    static constexpr uint32_t kProgressEventMs = 30;
    // How often a running transfer checks that its file still has a name.
    static constexpr uint32_t kFileCheckMs = 1000;

    TransferTask();
    ~TransferTask();
    TransferTask(const TransferTask&) = delete;
    TransferTask& operator=(const TransferTask&) = delete;

    // Prepares the partial file, asks the server about the file and starts
    // the worker, which waits for Go. Returns a StartResult code; on success
    // *info holds what was learned.
    int Start(const DownloadRequest& request, TransferInfo* info, void* userData, TransferCallback callback);
    int Go();      // 0, or -1 unless Ready
    // 0, or -1 unless Transferring. A pause asked for right after a Resume
    // holds the transfer again even when the worker had not yet gone on.
    int Pause();
    // 0, or -1 unless Paused; the task is Transferring again at once.
    int Resume();
    int Stop();    // 0, or kWrongStateResult unless Transferring or Paused
    int Cancel();  // 0, or kWrongStateResult unless Ready

    TransferState State() const { return state_.load(); }
    // CRC-32 of the payload bytes 0 .. bytes done.
    uint32_t Checksum() const { return checksum_.load(); }
    // 0 and the partial file's path, or -1 and an empty text while Idle.
    int PartialPath(std::string& path) const;

    // Tracing into fileName (a non-empty name replaces the present one).
    void SetTrace(bool enabled, const std::string& fileName);
    IdleMonitor& Monitor() { return monitor_; }
    void SetTiming(const TransferTiming& timing) { timing_ = timing; }
    // An abort of signal makes a Start under way on another thread give up
    // its server query (result QueryFailed); the signal outlives the task.
    void SetStartAbort(const AbortSignal* signal) { startAbort_ = signal; }
    // Keeps what was received for a later start: a failure that leaves a
    // resumable download keeps the partial file with its header, and while
    // the transfer runs a progress record beside the partial file tells how
    // far it got, for a start after a crash. Only for servers that accept
    // byte ranges. Off by default.
    void SetKeepProgress(bool keep) { keepProgress_ = keep; }

    // How the last transfer failed; valid from its Failed event until the
    // next Start.
    TransferFailure LastFailure() const;
    // What the worker waits for; valid with each Retrying event.
    RetryWait CurrentRetryWait() const;
    // The finished file, still held (locked) at its final name, for the
    // owner to keep while it finishes the product; closed when the owner
    // lets it go. Only from within the Complete event's callback: elsewhere,
    // and once taken, a closed File. Left untaken, it closes when the
    // callback returns.
    File TakeFinishedFile();

private:
    enum class Outcome { Finished, Paused, Stopping, NotFound, Failed, Cut };

    struct Attempt {
        CURLcode code = CURLE_FAILED_INIT;
        long status = 0;
        long retryAfterSeconds = 0;  // what the server asked for, 0 for nothing
    };

    void Reset();
    void RunTransfers();
    void EndUnexpectedly(const std::string& what);
    void NoteUnexpected(const std::string& what);
    size_t WriteChunk(const char* data, size_t size);
    int QueryServer();
    bool WaitBetweenQueries(unsigned delayMs);
    void ReapWorker();
    void RunWorker();
    bool BeginRun(bool& cancelled);
    Outcome PrepareChecksum();
    Outcome VerifyRecordedProgress();
    void KeepProgressRecord();
    Outcome TransferWithRetries();
    Outcome Classify(const Attempt& attempt);
    Outcome Fail(TransferFault fault, long status = 0, int error = 0, const std::string& detail = "");
    bool WaitBeforeRetry(unsigned delayMs, TransferFault fault, long status);
    Attempt RunOneTransfer();
    void ConfigureTransfer(CURL* handle, CurlHeaderList& headers);
    bool ShouldAbandon();
    Outcome RequestedInterruption() const;
    void Finish(Outcome outcome, bool cancelled);
    void Complete();
    bool SaveProgress();
    void EndFailed(TransferEvent event);
    void Discard(TransferEvent event);
    void EndAsIdle(TransferEvent event);
    void SetState(TransferState state);
    void SendEvent(TransferEvent event);

    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    size_t WriteBody(const char* data, size_t size);
    bool AcceptResponse();
    void ReportProgress();
    bool FileStillThere();
    void HoldWhileBusy();
    bool RestartFromZero();

    // Shared between the owner's thread and the worker.
    std::atomic<TransferState> state_{TransferState::Idle};
    mutable std::mutex lock_;  // guards state changes, partialPath_, failure_ and retryWait_
    std::condition_variable stateChanged_;
    AutoResetEvent event_;
    std::atomic<TransferCallback> callback_{nullptr};
    std::atomic<void*> userData_{nullptr};
    std::atomic<uint32_t> checksum_{0};
    std::string partialPath_;
    TransferFailure failure_;
    RetryWait retryWait_;
    std::thread worker_;

    // Set up by Start, then the worker's alone.
    IdleMonitor monitor_;
    TraceSettings trace_;
    TransferTiming timing_;
    const AbortSignal* startAbort_ = nullptr;
    DownloadRequest request_;
    TransferInfo info_;
    PartialFile partial_;
    Crc32 crc_;
    bool checksumPending_ = false;  // bytes done of a resumed file not yet summed
    bool keepProgress_ = false;
    ProgressKeeper keeper_;
    std::string unexpected_;  // what an owner's callback threw
    bool ended_ = false;      // the last event of this start is on its way

    // State of the transfer in progress.
    CURL* handle_ = nullptr;
    bool responseChecked_ = false;
    bool rangeRequested_ = false;
    bool overrun_ = false;
    bool writeFailed_ = false;
    int writeError_ = 0;
    bool fileRemoved_ = false;
    bool refusedStatus_ = false;
    bool stalled_ = false;
    bool abandoned_ = false;  // given up for a pause or a stop
    uint64_t attemptBytes_ = 0;
    uint32_t lastDataTick_ = 0;
    uint32_t lastProgressTick_ = 0;
    bool progressHeldBack_ = false;
    uint32_t lastFileCheckTick_ = 0;
};

}  // namespace haulmark
