#pragma once

#include <cstdint>
#include <string>

#include "download/ProgressRecord.h"
#include "download/TransferTypes.h"
#include "platform/File.h"

namespace haulmark {

// Layout of a stopped download: payload bytes, then the header (magic,
// version, header length, TransferInfo, final path, URL), the header length
// again and the end marker. Version "1000" holds the sizes in 32 bits and is
// written whenever they fit, so that partial files stay readable by every
// release; version "2000" holds them in 64 bits, for products of 4 GiB and
// more.
constexpr char kPartialMagic[6] = {'Q', 'Z', 'R', '0', '0', '1'};
constexpr char kPartialVersion[4] = {'1', '0', '0', '0'};
constexpr char kPartialVersionWide[4] = {'2', '0', '0', '0'};
// The 38 characters and their terminating zero byte are all part of the file.
constexpr char kPartialFileMarker[] = "{B280D0F5-1F8D-4bd3-B873-98FF2DA6CF1D}";
constexpr size_t kPartialFileMarkerSize = sizeof(kPartialFileMarker);  // 39
constexpr const char* kPartialExtension = ".QZR";

// True when info's sizes need the 64-bit layout.
bool NeedsWideHeader(const TransferInfo& info);

// Header length L for the given texts: from the magic to the URL's zero byte.
uint32_t PartialHeaderLength(const std::string& finalPath, const std::string& url, bool wide = false);

// What a stopped file holds after its payload: the header, its length again
// and the end marker (L + 43 bytes).
std::string PartialFileTail(const std::string& finalPath, const std::string& url, const TransferInfo& info);
// Reads such a tail, which must be the whole of tail; false when it is
// damaged. Bytes done is not checked against anything here.
bool ParsePartialFileTail(const std::string& tail, TransferInfo& info, std::string& finalPath, std::string& url);

// The partial path for a final path: its folder, its file name cut at the
// last dot, then ".QZR".
std::string DerivePartialPath(const std::string& finalPath);
// The partial path a start with request uses.
std::string PartialPathFor(const DownloadRequest& request);

// Where a resumed download's progress came from.
enum class ResumeSource {
    None,    // a new download
    Header,  // the header a stop or a failure wrote
    Record,  // the progress record of a download that ended without one (a kill)
};

// The partial file of one transfer, open and exclusively locked from a
// successful Prepare until Close. Another transfer's partial file is never
// emptied or removed: the lock is taken before anything is changed.
class PartialFile {
public:
    // Decides the partial path, opens (resume) or creates the partial file,
    // and probes the final path. Fills request.url and info from the header,
    // or from the progress record when the file has no header, when
    // resuming. Returns a StartResult code; AlreadyRunning when another
    // transfer holds the partial or the final file.
    int Prepare(DownloadRequest& request, TransferInfo& info);

    // Writes the header at the current position, then the header length and
    // the end marker. False when any part could not be written completely.
    bool SaveProgress(const std::string& finalPath, const std::string& url, const TransferInfo& info);

    // Validates the header at the end of the open file and loads it.
    bool ReadHeader(TransferInfo& info, std::string& finalPath, std::string& url);

    // Empties the open file (a changed server file): it holds a header that
    // says nothing is done.
    int Recreate(const DownloadRequest& request, const TransferInfo& info);

    File& file() { return file_; }
    const std::string& path() const { return path_; }
    ResumeSource resumedFrom() const { return resumedFrom_; }
    // The record a resume from a record rests on.
    const ProgressRecord& record() const { return record_; }
    void Close() { file_.Close(); }

private:
    // Opens path_ with an exclusive lock, without emptying it; with
    // emptyOnceLocked the file is emptied once the lock is held.
    int OpenLocked(bool mustExist, bool emptyOnceLocked);
    int LoadResumePoint(DownloadRequest& request, TransferInfo& info);
    bool StartEmpty(const DownloadRequest& request, const TransferInfo& info);

    std::string path_;
    File file_;
    ResumeSource resumedFrom_ = ResumeSource::None;
    ProgressRecord record_;
};

// Removes a partial file and its progress record, unless a transfer holds
// the file; false when it is in use.
bool DiscardPartialFile(const std::string& path);

// How far a partial file on disk got, from its header or, without one, from
// its progress record; false when it tells neither.
bool ReadPartialProgress(const std::string& path, TransferInfo& info);

}  // namespace haulmark
