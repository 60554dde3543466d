#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/ProxySettings.h"

namespace haulmark {

// What the owner hands to TransferTask::Start.
struct DownloadRequest {
    static constexpr uint16_t kSizeStamp = 300;
    static constexpr uint16_t kDefaultBufferSizeHint = 16384;

    uint16_t sizeStamp = 0;                 // must be kSizeStamp
    std::array<std::string, 3> ownerTexts;  // the owner's own, carried along
    std::string url;
    ProxySettings proxy;
    std::string partialPath;                // empty: derived from finalPath
    std::string finalPath;
    uint16_t resume = 0;                    // 1: continue the partial file
    std::array<uint32_t, 2> ownerValues{};  // the owner's own, carried along
    uint16_t bufferSizeHint = kDefaultBufferSizeHint;
};

// What describes a download's progress; the partial file's header stores it
// (with 32-bit sizes while they fit, see PartialFile.h).
struct TransferInfo {
    uint16_t rangeSupport = 0;  // 1 when the server accepts byte ranges
    uint16_t reserved = 0;
    uint64_t totalSize = 0;
    uint64_t bytesDone = 0;
    uint32_t serverFileTime = 0;  // seconds since 1970 as the server gives it; 0 = unknown yet
};

// A total size that the server did not announce.
constexpr uint64_t kUnknownTotalSize = UINT64_MAX;
// How the 32-bit header layout writes an unknown total size.
constexpr uint32_t kUnknownTotalSize32 = 0xFFFFFFFFu;

enum class TransferState : int {
    Idle = 50,
    Ready = 51,
    Transferring = 52,
    Paused = 53,
    Stopping = 54,
    Failed = 55,
    CancelRequested = 56,
};

enum class TransferEvent : int {
    Complete = 40,
    Stopped = 41,
    Paused = 42,
    Progress = 43,
    Failed = 44,
    NotFound = 45,
    // The connection failed or the server is busy for now: the worker waits
    // before asking again from bytes done (TransferTask::RetryWait tells how
    // long). Sent once a second while it waits.
    Retrying = 46,
};

// Why a transfer failed, or waits to ask again.
enum class TransferFault : int {
    None = 0,
    Connection,    // cut, reset, stalled or never made
    ServerAnswer,  // an HTTP error status
    DiskFull,      // no space left, a quota, a file size limit
    WriteFailed,   // another error writing the partial file
    FileRemoved,   // the partial file, or its folder, was removed meanwhile
    MoveFailed,    // the finished file could not take its final name
    Oversized,     // the server sent more than it announced
    Unexpected,    // something went wrong that the program did not expect (detail)
};

// How the last transfer of a task ended in Failed.
struct TransferFailure {
    TransferFault fault = TransferFault::None;
    long status = 0;  // the HTTP status, for ServerAnswer
    int error = 0;    // errno, for DiskFull, WriteFailed and MoveFailed
    std::string detail;  // what went wrong, for Unexpected
    // The partial file was kept, with its header, for a later start that
    // resumes from what was received; empty when it was deleted.
    std::string keptPartialPath;
};

// Called on the transfer's worker thread with the progress at that moment.
using TransferCallback = void (*)(void* userData, TransferEvent event, uint64_t bytesDone, uint64_t totalSize);

// Results of TransferTask::Start and of preparing the partial file.
namespace StartResult {
constexpr int Ready = 0;
constexpr int NoUrl = 2;
constexpr int BadSizeStamp = 3;
constexpr int CannotOpenFile = 4;
constexpr int QueryFailed = 5;
constexpr int ThreadFailed = 6;
constexpr int EventFailed = 7;
constexpr int NotIdle = 8;
constexpr int BadPartialFile = 12;
constexpr int NoCallback = 13;
constexpr int AccessDenied = 14;
constexpr int AlreadyRunning = 15;  // another transfer holds the partial or the final file
constexpr int NotFound = 45;
}  // namespace StartResult

// Result of Stop and Cancel when the state does not allow them.
constexpr int kWrongStateResult = 11;

}  // namespace haulmark
