#include "download/TransferTask.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "download/ServerInfoQuery.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Network.h"

namespace haulmark {

namespace {

constexpr long kHttpOk = 200;
constexpr long kHttpPartialContent = 206;
constexpr long kHttpNotFound = 404;
constexpr size_t kChecksumReadBlock = 1 << 20;

bool IsSuccessStatus(long status) { return status == kHttpOk || status == kHttpPartialContent; }

// libcurl results that mean the connection failed or was cut, so that asking
// again from the bytes already held may succeed.
bool IsNetworkCut(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_HTTP2:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

bool IsInterruption(TransferState state)
{
    return state == TransferState::Paused || state == TransferState::Stopping;
}

// Answers that say "not now" rather than "no": asked again like a cut.
bool IsTransientStatus(long status)
{
    switch (status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

TransferFault WriteFault(int error)
{
    return IsNoSpaceError(error) ? TransferFault::DiskFull : TransferFault::WriteFailed;
}

// The finished file of the Complete event being heard on this thread. Per
// thread, not per task: the task may be gone when the callback returns, and
// the worker clears what is its own only.
struct FinishedHandOver {
    const TransferTask* task = nullptr;
    File* file = nullptr;
};
thread_local FinishedHandOver finishedHandOver;

// Offers file to the owner for as long as the Complete event is heard,
// also when the owner's callback throws.
class HandOverWhileHeard {
public:
    HandOverWhileHeard(const TransferTask* task, File* file) { finishedHandOver = {task, file}; }
    ~HandOverWhileHeard() { finishedHandOver = {}; }
    HandOverWhileHeard(const HandOverWhileHeard&) = delete;
    HandOverWhileHeard& operator=(const HandOverWhileHeard&) = delete;
};

}  // namespace

TransferTask::TransferTask() { Reset(); }

TransferTask::~TransferTask()
{
    // An owner that goes away hears nothing more; a running download keeps
    // its progress on disk as a stop would.
    callback_ = nullptr;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const TransferState state = state_.load();
        if (state == TransferState::Ready)
            state_ = TransferState::CancelRequested;
        else if (state == TransferState::Transferring || state == TransferState::Paused)
            state_ = TransferState::Stopping;
    }
    stateChanged_.notify_all();
    event_.Set();
    ReapWorker();
}

void TransferTask::Reset()
{
    callback_ = nullptr;
    userData_ = nullptr;
    request_ = DownloadRequest();
    info_ = TransferInfo();
    partial_ = PartialFile();
    std::lock_guard<std::mutex> lock(lock_);
    failure_ = TransferFailure();
    retryWait_ = RetryWait();
}

TransferFailure TransferTask::LastFailure() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return failure_;
}

RetryWait TransferTask::CurrentRetryWait() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return retryWait_;
}

File TransferTask::TakeFinishedFile()
{
    if (finishedHandOver.task != this || !finishedHandOver.file)
        return File();
    File taken = std::move(*finishedHandOver.file);
    finishedHandOver.file = nullptr;
    return taken;
}

void TransferTask::SetTrace(bool enabled, const std::string& fileName)
{
    trace_.Set(enabled, fileName);
}

int TransferTask::PartialPath(std::string& path) const
{
    std::lock_guard<std::mutex> lock(lock_);
    if (state_.load() == TransferState::Idle) {
        path.clear();
        return -1;
    }
    path = partialPath_;
    return 0;
}

void TransferTask::ReapWorker()
{
    if (!worker_.joinable())
        return;
    // A start from within the last event's callback runs on the old worker,
    // which touches nothing of the task once that callback returns.
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach();
    else
        worker_.join();
}

int TransferTask::Start(const DownloadRequest& request, TransferInfo* info, void* userData, TransferCallback callback)
{
    if (state_.load() != TransferState::Idle)
        return StartResult::NotIdle;
    if (!callback)
        return StartResult::NoCallback;
    ReapWorker();
    Reset();

    request_ = request;
    if (request_.sizeStamp != DownloadRequest::kSizeStamp)
        return StartResult::BadSizeStamp;
    if (!request_.resume && request_.url.empty())
        return StartResult::NoUrl;

    const int prepared = partial_.Prepare(request_, info_);
    if (prepared != StartResult::Ready)
        return prepared;

    const int queried = QueryServer();
    if (queried != StartResult::Ready) {
        // A partial file of an earlier run stays for a later try; one made
        // just now holds nothing worth keeping (removed while still locked).
        if (!request_.resume)
            DeleteFile(partial_.path());
        partial_.Close();
        return queried;
    }

    crc_.Reset();
    checksum_ = crc_.Value();
    checksumPending_ = info_.bytesDone > 0;
    unexpected_.clear();
    ended_ = false;
    event_.Reset();
    if (info)
        *info = info_;
    {
        std::lock_guard<std::mutex> lock(lock_);
        partialPath_ = partial_.path();
        callback_ = callback;
        userData_ = userData;
        state_ = TransferState::Ready;
    }
    try {
        worker_ = std::thread(&TransferTask::RunWorker, this);
    } catch (const std::system_error&) {
        partial_.Close();
        SetState(TransferState::Idle);
        return StartResult::ThreadFailed;
    }
    return StartResult::Ready;
}

// Asks the server about the file and decides where the transfer begins.
int TransferTask::QueryServer()
{
    ServerInfoQuery query(trace_, (timing_.stallTimeoutMs + 999) / 1000, startAbort_);
    bool changed = false;
    int status = 0;
    for (unsigned delay : timing_.queryDelaysMs) {
        status = query.Query(request_.url, request_.proxy, info_, changed);
        if (!WaitBetweenQueries(delay))
            return StartResult::QueryFailed;  // called off
        if (status == kHttpOk || status == kHttpNotFound)
            break;
    }
    if (status != kHttpOk)
        return status == kHttpNotFound ? StartResult::NotFound : StartResult::QueryFailed;

    if (changed) {
        const int recreated = partial_.Recreate(request_, info_);
        if (recreated != StartResult::Ready)
            return recreated;
    }
    // Without byte ranges, or with a file that is now shorter than what is
    // held, the download begins again.
    if (info_.rangeSupport != 1 || (info_.totalSize != kUnknownTotalSize && info_.bytesDone > info_.totalSize))
        info_.bytesDone = 0;
    if (request_.resume && !partial_.file().Seek(info_.bytesDone))
        return StartResult::BadPartialFile;
    return StartResult::Ready;
}

bool TransferTask::WaitBetweenQueries(unsigned delayMs)
{
    if (startAbort_)
        return startAbort_->SleepFor(delayMs);
    SleepMs(delayMs);
    return true;
}

// Transferring at once, so that a Pause right after it is not refused.
int TransferTask::Go()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (state_.load() != TransferState::Ready)
            return -1;
        state_ = TransferState::Transferring;
    }
    stateChanged_.notify_all();
    event_.Set();
    return 0;
}

int TransferTask::Pause()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (state_.load() != TransferState::Transferring)
            return -1;
        state_ = TransferState::Paused;
    }
    stateChanged_.notify_all();
    return 0;
}

// Transferring at once: a Pause that follows finds the state it expects,
// whether or not the worker has woken yet.
int TransferTask::Resume()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (state_.load() != TransferState::Paused)
            return -1;
        state_ = TransferState::Transferring;
    }
    stateChanged_.notify_all();
    event_.Set();
    return 0;
}

int TransferTask::Stop()
{
    bool wasPaused = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const TransferState state = state_.load();
        if (state != TransferState::Transferring && state != TransferState::Paused)
            return kWrongStateResult;
        wasPaused = state == TransferState::Paused;
        state_ = TransferState::Stopping;
    }
    stateChanged_.notify_all();
    if (wasPaused)
        event_.Set();
    return 0;
}

int TransferTask::Cancel()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (state_.load() != TransferState::Ready)
            return kWrongStateResult;
        state_ = TransferState::CancelRequested;
    }
    event_.Set();
    return 0;
}

void TransferTask::SetState(TransferState state)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        state_ = state;
    }
    stateChanged_.notify_all();
}

// An owner's callback that throws does not unwind through libcurl: the
// transfer gives up at its next look and fails with what was thrown.
void TransferTask::SendEvent(TransferEvent event)
{
    TransferCallback callback = callback_.load();
    if (!callback)
        return;
    try {
        callback(userData_.load(), event, info_.bytesDone, info_.totalSize);
    } catch (const std::exception& error) {
        NoteUnexpected(error.what());
    } catch (...) {
        NoteUnexpected("an unknown error");
    }
}

void TransferTask::NoteUnexpected(const std::string& what)
{
    if (unexpected_.empty())
        unexpected_ = what;
}

// ---------------------------------------------------------------- worker

// Nothing thrown on the worker ends the program: the transfer fails with it.
void TransferTask::RunWorker()
{
    try {
        RunTransfers();
    } catch (const std::exception& error) {
        EndUnexpectedly(error.what());
    } catch (...) {
        EndUnexpectedly("an unknown error");
    }
}

void TransferTask::EndUnexpectedly(const std::string& what)
{
    if (ended_)
        return;  // thrown by the owner's last callback: the owner's to handle
    Fail(TransferFault::Unexpected, 0, 0, what);
    {
        std::lock_guard<std::mutex> lock(lock_);
        state_ = TransferState::Failed;
    }
    try {
        EndFailed(TransferEvent::Failed);
    } catch (...) {
        // Even keeping the file failed: the owner still hears the end.
        if (!ended_)
            EndAsIdle(TransferEvent::Failed);
    }
}

void TransferTask::RunTransfers()
{
    bool cancelled = false;
    Outcome outcome = Outcome::Stopping;
    for (;;) {
        event_.Wait();
        if (!BeginRun(cancelled)) {
            // Still paused: a wake-up that a later Pause took back.
            if (state_.load() == TransferState::Paused)
                continue;
            outcome = Outcome::Stopping;
            break;
        }
        outcome = PrepareChecksum();
        if (outcome == Outcome::Finished) {
            KeepProgressRecord();
            outcome = TransferWithRetries();
        }
        if (outcome != Outcome::Paused)
            break;
        // The event is not reset here: a Resume given while the transfer was
        // still being abandoned must not be lost.
        SendEvent(TransferEvent::Paused);
    }
    Finish(outcome, cancelled);
}

// Go and Resume have made the task Transferring already; false when the task
// is to end, or to stay paused.
bool TransferTask::BeginRun(bool& cancelled)
{
    std::lock_guard<std::mutex> lock(lock_);
    const TransferState state = state_.load();
    if (state == TransferState::CancelRequested) {
        state_ = TransferState::Stopping;
        cancelled = true;
        return false;
    }
    return state == TransferState::Transferring;
}

// A resumed file's bytes count towards the checksum: sum them once before
// the first transfer. Finished means ready to transfer.
//
// A download resumed from its progress record ended without a stop: the file
// may hold less than the record says (a power cut) or other bytes. The sum is
// compared with the record's points on the way; the download goes on from the
// last one that matches, or from zero.
TransferTask::Outcome TransferTask::PrepareChecksum()
{
    if (!checksumPending_)
        return Outcome::Finished;
    const bool recorded = partial_.resumedFrom() == ResumeSource::Record;
    const ProgressRecord& record = partial_.record();
    Crc32 prefix;
    ProgressPoint verified;
    std::vector<char> block(kChecksumReadBlock);
    File& file = partial_.file();
    if (!file.Seek(0))
        return Outcome::Failed;
    const uint64_t end = info_.bytesDone;
    uint64_t done = 0;
    while (done < end) {
        if (IsInterruption(state_.load()))
            return RequestedInterruption();
        uint64_t size = std::min<uint64_t>(block.size(), end - done);
        if (recorded && done < record.synced.bytes)
            size = std::min(size, record.synced.bytes - done);
        if (!file.ReadExact(block.data(), size_t(size))) {
            if (!recorded)
                return Outcome::Failed;
            break;
        }
        prefix.Update(block.data(), size_t(size));
        done += size;
        if (recorded && done == record.synced.bytes && prefix.Value() == record.synced.crc)
            verified = record.synced;
    }
    if (recorded) {
        if (done == end && end == record.written.bytes && prefix.Value() == record.written.crc)
            verified = record.written;
        info_.bytesDone = verified.bytes;
        crc_ = Crc32(verified.crc);
    } else {
        crc_ = prefix;
    }
    checksum_ = crc_.Value();
    checksumPending_ = false;
    return Outcome::Finished;
}

// Starts the progress record of a resumable download, once.
void TransferTask::KeepProgressRecord()
{
    if (!keepProgress_ || keeper_.Active() || info_.rangeSupport != 1 || info_.totalSize == kUnknownTotalSize)
        return;
    ProgressRecord start;
    start.written = {info_.bytesDone, crc_.Value()};
    start.info = info_;
    start.finalPath = request_.finalPath;
    start.url = request_.url;
    keeper_.Begin(partial_.file().Descriptor(), ProgressRecordPath(partial_.path()), start,
                  timing_.progressRecordMs);
}

// Called once a pause or stop was seen. Only a stop is final: a Resume may
// already have taken a pause back, and reading that as a stop would end the
// download as complete with part of it. A pause goes back to the wait, which
// looks at the state afresh.
TransferTask::Outcome TransferTask::RequestedInterruption() const
{
    return state_.load() == TransferState::Stopping ? Outcome::Stopping : Outcome::Paused;
}

TransferTask::Outcome TransferTask::TransferWithRetries()
{
    size_t retry = 0;
    for (;;) {
        if (info_.totalSize != kUnknownTotalSize && info_.bytesDone == info_.totalSize)
            return Outcome::Finished;
        const Attempt attempt = RunOneTransfer();
        // A pause that came with the last byte is too late to hold anything.
        if (info_.totalSize != kUnknownTotalSize && info_.bytesDone == info_.totalSize && !overrun_ &&
            !writeFailed_ && !fileRemoved_ && unexpected_.empty())
            return Outcome::Finished;
        if (IsInterruption(state_.load()))
            return RequestedInterruption();
        // Given up for a pause that a Resume took back at once: ask again.
        if (abandoned_)
            continue;
        const Outcome outcome = Classify(attempt);
        if (outcome != Outcome::Cut)
            return outcome;
        const TransferFault fault = attempt.status != 0 && !IsSuccessStatus(attempt.status)
                                        ? TransferFault::ServerAnswer
                                        : TransferFault::Connection;
        // What was received stays; ask again from there, a few times.
        if (info_.rangeSupport != 1)
            return Fail(fault, attempt.status);
        if (attemptBytes_ > 0)
            retry = 0;
        if (retry >= timing_.retryDelaysMs.size())
            return Fail(fault, attempt.status);
        unsigned delayMs = timing_.retryDelaysMs[retry++];
        const uint64_t askedMs = uint64_t(std::max(0L, attempt.retryAfterSeconds)) * 1000;
        delayMs = unsigned(std::max<uint64_t>(delayMs, std::min<uint64_t>(askedMs, timing_.retryAfterCapMs)));
        if (!WaitBeforeRetry(delayMs, fault, attempt.status))
            return RequestedInterruption();
    }
}

TransferTask::Outcome TransferTask::Fail(TransferFault fault, long status, int error, const std::string& detail)
{
    std::lock_guard<std::mutex> lock(lock_);
    failure_.fault = fault;
    failure_.status = status;
    failure_.error = error;
    failure_.detail = detail;
    return Outcome::Failed;
}

TransferTask::Outcome TransferTask::Classify(const Attempt& attempt)
{
    if (!unexpected_.empty())
        return Fail(TransferFault::Unexpected, 0, 0, unexpected_);
    if (attempt.status == kHttpNotFound)
        return Outcome::NotFound;
    if (fileRemoved_)
        return Fail(TransferFault::FileRemoved);
    if (writeFailed_)
        return Fail(WriteFault(writeError_), 0, writeError_);
    if (overrun_)
        return Fail(TransferFault::Oversized);
    if (attempt.code == CURLE_OK && IsSuccessStatus(attempt.status)) {
        // Only the whole payload is a finished download.
        if (info_.totalSize == kUnknownTotalSize || info_.bytesDone == info_.totalSize)
            return Outcome::Finished;
        return Outcome::Cut;
    }
    if (refusedStatus_ || (attempt.status != 0 && !IsSuccessStatus(attempt.status)))
        return IsTransientStatus(attempt.status) ? Outcome::Cut : Fail(TransferFault::ServerAnswer, attempt.status);
    if (stalled_ || IsNetworkCut(attempt.code))
        return Outcome::Cut;
    return Fail(TransferFault::Connection);
}

// Waits before another attempt, telling the owner once a second how long is
// left; false when a pause or stop came first.
bool TransferTask::WaitBeforeRetry(unsigned delayMs, TransferFault fault, long status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        {
            std::lock_guard<std::mutex> lock(lock_);
            retryWait_ = {unsigned((left.count() + 999) / 1000), fault, status};
        }
        SendEvent(TransferEvent::Retrying);
        const auto step = std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(1000));
        std::unique_lock<std::mutex> lock(lock_);
        if (stateChanged_.wait_for(lock, step, [this] { return IsInterruption(state_.load()); }))
            return false;
    }
}

TransferTask::Attempt TransferTask::RunOneTransfer()
{
    Attempt attempt;
    responseChecked_ = false;
    rangeRequested_ = info_.bytesDone != 0;
    overrun_ = writeFailed_ = fileRemoved_ = refusedStatus_ = stalled_ = abandoned_ = false;
    writeError_ = 0;
    attemptBytes_ = 0;
    lastDataTick_ = TickCount();

    // What follows bytes done (a header) goes, so that the file holds payload
    // bytes only. Not from zero: ext4 takes a file emptied by a truncation
    // for one being rewritten and flushes all of it when it is closed, which
    // costs a large download a second or so; the first bytes written replace
    // the header anyway, and the end is cut at the finish.
    File& file = partial_.file();
    if ((info_.bytesDone != 0 && !file.Truncate(info_.bytesDone)) || !file.Seek(info_.bytesDone)) {
        writeFailed_ = true;
        writeError_ = errno;
        return attempt;
    }

    CurlHandle curl;
    if (!curl)
        return attempt;
    handle_ = curl.get();
    CurlHeaderList headers;
    try {
        ConfigureTransfer(handle_, headers);
        TraceFile traceFile(trace_, kTraceMarker);
        traceFile.Attach(handle_);
        attempt.code = PerformInterruptible(handle_, [this] { return ShouldAbandon(); }, timing_.pollMs);
        curl_off_t retryAfter = 0;
        if (curl_easy_getinfo(handle_, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK)
            attempt.retryAfterSeconds = long(std::min<curl_off_t>(retryAfter, 86400));
        Require(curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &attempt.status), "Get server return code error");
    } catch (const ExchangeStepFailed&) {
    }
    handle_ = nullptr;
    monitor_.ClearServer();
    return attempt;
}

void TransferTask::ConfigureTransfer(CURL* handle, CurlHeaderList& headers)
{
    if (info_.bytesDone != 0) {
        // Decimal whatever the width of long (32 bits on some targets).
        const std::string range = kRangePrefix + std::to_string(info_.bytesDone) + "-";
        Require(headers.Append(range), "Prepare header error");
    }
    ApplyUrlAndHeaders(handle, request_.url, headers);
    Require(curl_easy_setopt(handle, CURLOPT_USERAGENT, kHttpUserAgent), "Set agent name error");
    Require(curl_easy_setopt(handle, CURLOPT_WRITEDATA, this), "Set header callback error");
    Require(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TransferTask::OnBody), "set header buffer error");
    ApplyCommonOptions(handle);
    Require(curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes), "Set buffer size error");
    ApplyProxy(handle, request_.proxy, /*tunnel=*/false);
}

// Looked at between chunks and at least every pollMs while nothing arrives.
bool TransferTask::ShouldAbandon()
{
    if (IsInterruption(state_.load())) {
        abandoned_ = true;
        return true;
    }
    if (progressHeldBack_)
        ReportProgress();
    if (!unexpected_.empty())
        return true;
    if (TickCount() - lastDataTick_ > timing_.stallTimeoutMs) {
        stalled_ = true;
        return true;
    }
    return false;
}

size_t TransferTask::OnBody(char* data, size_t size, size_t count, void* self)
{
    return static_cast<TransferTask*>(self)->WriteBody(data, size * count);
}

// libcurl calls this from C: nothing may be thrown out of it.
size_t TransferTask::WriteBody(const char* data, size_t size)
{
    try {
        return WriteChunk(data, size);
    } catch (const std::exception& error) {
        NoteUnexpected(error.what());
    } catch (...) {
        NoteUnexpected("an unknown error");
    }
    return 0;
}

size_t TransferTask::WriteChunk(const char* data, size_t size)
{
    if (size == 0)
        return 0;
    if (!responseChecked_ && !AcceptResponse())
        return 0;
    const uint64_t limit = info_.totalSize == kUnknownTotalSize ? kUnknownTotalSize - 1 : info_.totalSize;
    if (info_.bytesDone + size > limit) {
        overrun_ = true;
        return 0;
    }
    if (!partial_.file().WriteAll(data, size)) {
        writeFailed_ = true;
        writeError_ = errno;
        return 0;
    }
    crc_.Update(data, size);
    info_.bytesDone += size;
    attemptBytes_ += size;
    monitor_.CountOwnBytes(size);
    checksum_.store(crc_.Value(), std::memory_order_relaxed);
    if (keeper_.Active())
        keeper_.Note({info_.bytesDone, crc_.Value()});
    if (!FileStillThere())
        return 0;
    ReportProgress();
    if (!unexpected_.empty())
        return 0;
    if (info_.bytesDone == info_.totalSize)
        return size;  // all there: let the transfer end as it will
    HoldWhileBusy();
    lastDataTick_ = TickCount();
    if (IsInterruption(state_.load())) {
        abandoned_ = true;
        return 0;
    }
    return size;
}

// A Progress event for the last byte, else at most one every kProgressEventMs;
// one held back is sent once the interval has passed, also when no more data
// comes (ShouldAbandon looks).
void TransferTask::ReportProgress()
{
    if (state_.load() != TransferState::Transferring)
        return;
    const uint32_t now = TickCount();
    if (info_.bytesDone != info_.totalSize && now - lastProgressTick_ < kProgressEventMs) {
        progressHeldBack_ = true;
        return;
    }
    lastProgressTick_ = now;
    progressHeldBack_ = false;
    SendEvent(TransferEvent::Progress);
}

// A file whose folder was removed would take the whole download and then
// fail at the move: notice it within a second instead.
bool TransferTask::FileStillThere()
{
    const uint32_t now = TickCount();
    if (now - lastFileCheckTick_ < kFileCheckMs)
        return true;
    lastFileCheckTick_ = now;
    if (!partial_.file().IsUnlinked())
        return true;
    fileRemoved_ = true;
    return false;
}

// Looks at the status before the first body byte of a transfer: an error
// page never reaches the file, and a server that ignored the Range header
// sends the whole file, which then replaces what was held.
bool TransferTask::AcceptResponse()
{
    responseChecked_ = true;
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (!IsSuccessStatus(status)) {
        refusedStatus_ = true;
        return false;
    }
    if (status == kHttpOk && rangeRequested_ && !RestartFromZero()) {
        writeFailed_ = true;
        return false;
    }
    // Given whether or not the monitor runs: a box ticked mid-transfer must
    // know the download's own server. Not IPv4: 0. Each exchange also starts
    // a new counting period, so that its set-up is not taken for other traffic.
    char* address = nullptr;
    uint32_t server = 0;
    const bool ipv4 = curl_easy_getinfo(handle_, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address &&
                      ParseIpv4Address(address, server);
    monitor_.SetServer(ipv4 ? server : 0);
    return true;
}

// The whole file comes again; it overwrites what was held (and the end is
// cut at the finish: see RunOneTransfer on truncating to zero).
bool TransferTask::RestartFromZero()
{
    File& file = partial_.file();
    if (!file.Seek(0)) {
        writeError_ = errno;
        return false;
    }
    info_.bytesDone = 0;
    crc_.Reset();
    checksum_ = crc_.Value();
    if (keeper_.Active())
        keeper_.Note({0, crc_.Value()});
    return true;
}

// Holds the transfer while other traffic keeps the connection busy.
void TransferTask::HoldWhileBusy()
{
    while (monitor_.IsRunning() && monitor_.IsBusy()) {
        if (IsInterruption(state_.load()))
            return;
        SleepMs(IdleMonitor::kWaitStepMs);
    }
}

// ---------------------------------------------------------------- endings

void TransferTask::Finish(Outcome outcome, bool cancelled)
{
    TransferState state;
    {
        std::lock_guard<std::mutex> lock(lock_);
        state = state_.load();
        if (outcome == Outcome::NotFound || outcome == Outcome::Failed)
            state_ = state = TransferState::Failed;
    }
    if (state == TransferState::Stopping) {
        if (cancelled) {
            Discard(TransferEvent::Stopped);
        } else {
            SaveProgress();
            EndAsIdle(TransferEvent::Stopped);
        }
    } else if (state == TransferState::Failed) {
        EndFailed(outcome == Outcome::NotFound ? TransferEvent::NotFound : TransferEvent::Failed);
    } else if (outcome == Outcome::Finished) {
        Complete();
    } else {
        // Only a finished transfer is complete; anything else keeps what
        // was received, as a stop does.
        SaveProgress();
        EndAsIdle(TransferEvent::Stopped);
    }
}

void TransferTask::Complete()
{
    File& file = partial_.file();
    if (!file.Truncate(info_.bytesDone)) {
        Fail(WriteFault(errno), 0, errno);
        EndFailed(TransferEvent::Failed);
        return;
    }
    // From here a kill costs no download: the record says all is there.
    const ProgressPoint all{info_.bytesDone, crc_.Value()};
    if (!keeper_.Finish(all) && keepProgress_) {
        ProgressRecord record;
        record.written = record.synced = all;
        record.info = info_;
        record.finalPath = request_.finalPath;
        record.url = request_.url;
        WriteProgressRecord(ProgressRecordPath(partial_.path()), record, /*sync=*/false);
    }
    FileError error = FileError::None;
    if (!MoveFile(partial_.path(), request_.finalPath, &error)) {
        Fail(TransferFault::MoveFailed, 0, errno);
        EndFailed(TransferEvent::Failed);
        return;
    }
    // The lock stays on the finished file until the owner has finished it:
    // another copy must not take it for a file it may replace meanwhile. The
    // owner may take it over (TakeFinishedFile) and let it go when it must.
    File finished = std::move(file);
    const HandOverWhileHeard handOver(this, &finished);
    EndAsIdle(TransferEvent::Complete);
}

// Writes the header after the payload, as a stop does; true when the file
// then resumes from it.
bool TransferTask::SaveProgress()
{
    keeper_.Stop();
    // A file resumed from its record and not yet checked against it keeps
    // the record as its only account: a header would vouch for bytes unseen.
    if (checksumPending_ && partial_.resumedFrom() == ResumeSource::Record) {
        partial_.Close();
        return true;
    }
    File& file = partial_.file();
    const bool saved = file.Truncate(info_.bytesDone) && file.Seek(info_.bytesDone) &&
                       partial_.SaveProgress(request_.finalPath, request_.url, info_);
    partial_.Close();
    return saved;
}

// A failure keeps what was received when a later start can resume from it:
// the server takes ranges, something arrived, and the file is still there.
void TransferTask::EndFailed(TransferEvent event)
{
    const TransferFault fault = LastFailure().fault;
    const bool keep = keepProgress_ && event == TransferEvent::Failed && info_.rangeSupport == 1 &&
                      info_.bytesDone > 0 && fault != TransferFault::FileRemoved;
    if (!keep) {
        Discard(event);
        return;
    }
    // Without room for the header the progress record still tells the way;
    // with neither, the file is of no use.
    keeper_.Stop();
    File& file = partial_.file();
    const bool saved = file.Truncate(info_.bytesDone) && file.Seek(info_.bytesDone) &&
                       partial_.SaveProgress(request_.finalPath, request_.url, info_);
    if (!saved && !FileExists(ProgressRecordPath(partial_.path()))) {
        Discard(event);
        return;
    }
    partial_.Close();
    {
        std::lock_guard<std::mutex> lock(lock_);
        failure_.keptPartialPath = partial_.path();
    }
    EndAsIdle(event);
}

// Removed while the lock is still held: another transfer that takes the
// name afterwards gets a file of its own.
void TransferTask::Discard(TransferEvent event)
{
    keeper_.Stop();
    DeleteFile(partial_.path());
    DeleteFile(ProgressRecordPath(partial_.path()));
    partial_.Close();
    EndAsIdle(event);
}

// The last thing the worker does with the task: the owner may start the
// task anew, or destroy it, as soon as it hears the final event.
void TransferTask::EndAsIdle(TransferEvent event)
{
    partial_.Close();
    monitor_.Stop();
    const uint64_t bytesDone = info_.bytesDone;
    const uint64_t totalSize = info_.totalSize;
    TransferCallback callback = callback_.load();
    void* userData = userData_.load();
    ended_ = true;
    SetState(TransferState::Idle);
    if (callback)
        callback(userData, event, bytesDone, totalSize);
}

}  // namespace haulmark
