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
#include "download/IdleMonitor.h"
#include "download/PartialFile.h"
#include "download/TransferTypes.h"
#include "platform/AutoResetEvent.h"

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
};

// Downloads one file over HTTP or HTTPS into a partial file on a worker
// thread of its own, with pause and resume, a stop that keeps the progress
// for a later run, and a CRC-32 of the payload.
class TransferTask {
public:
    static constexpr const char* kTraceMarker = "\nKcURLLaunchDLTask\n";
    static constexpr const char* kRangeFormat = "Range: bytes=%ld-";
    static constexpr long kReceiveBufferBytes = 256 * 1024;

    TransferTask();
    ~TransferTask();
    TransferTask(const TransferTask&) = delete;
    TransferTask& operator=(const TransferTask&) = delete;

    // Prepares the partial file, asks the server about the file and starts
    // the worker, which waits for Go. Returns a StartResult code; on success
    // *info holds what was learned.
    int Start(const DownloadRequest& request, TransferInfo* info, void* userData, TransferCallback callback);
    int Go();      // 0, or -1 unless Ready
    int Pause();   // 0, or -1 unless Transferring
    int Resume();  // 0, or -1 unless Paused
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

private:
    enum class Outcome { Finished, Paused, Stopping, NotFound, Failed, Cut };

    struct Attempt {
        CURLcode code = CURLE_FAILED_INIT;
        long status = 0;
    };

    void Reset();
    int QueryServer();
    void ReapWorker();
    void RunWorker();
    bool BeginRun(bool& cancelled);
    Outcome PrepareChecksum();
    Outcome TransferWithRetries();
    Outcome Classify(const Attempt& attempt) const;
    bool WaitBeforeRetry(unsigned delayMs);
    Attempt RunOneTransfer();
    void ConfigureTransfer(CURL* handle, CurlHeaderList& headers);
    bool ShouldAbandon();
    Outcome RequestedInterruption() const;
    void Finish(Outcome outcome, bool cancelled);
    void Complete();
    void SaveProgress();
    void Discard(TransferEvent event);
    void EndAsIdle(TransferEvent event);
    void SetState(TransferState state);
    void SendEvent(TransferEvent event);

    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    size_t WriteBody(const char* data, size_t size);
    bool AcceptResponse();
    void HoldWhileBusy();
    bool RestartFromZero();

    // Shared between the owner's thread and the worker.
    std::atomic<TransferState> state_{TransferState::Idle};
    mutable std::mutex lock_;  // guards state changes and partialPath_
    std::condition_variable stateChanged_;
    AutoResetEvent event_;
    std::atomic<TransferCallback> callback_{nullptr};
    std::atomic<void*> userData_{nullptr};
    std::atomic<uint32_t> checksum_{0};
    std::string partialPath_;
    std::thread worker_;

    // Set up by Start, then the worker's alone.
    IdleMonitor monitor_;
    TraceSettings trace_;
    TransferTiming timing_;
    DownloadRequest request_;
    TransferInfo info_;
    PartialFile partial_;
    Crc32 crc_;
    bool checksumPending_ = false;  // bytes done of a resumed file not yet summed

    // State of the transfer in progress.
    CURL* handle_ = nullptr;
    bool responseChecked_ = false;
    bool rangeRequested_ = false;
    bool overrun_ = false;
    bool writeFailed_ = false;
    bool refusedStatus_ = false;
    bool stalled_ = false;
    uint64_t attemptBytes_ = 0;
    uint32_t lastDataTick_ = 0;
};

}  // namespace haulmark
