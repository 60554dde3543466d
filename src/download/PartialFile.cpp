#include "download/PartialFile.h"

#include <cstring>

#include "platform/FileSystem.h"
#include "platform/LittleEndian.h"
#include "platform/Paths.h"

namespace haulmark {

namespace {

// magic 6, version 4, header length 4, TransferInfo 16, two length fields 4 + 4
constexpr uint32_t kFixedHeaderBytes = 6 + 4 + 4 + 16 + 4 + 4;
// The 64-bit layout's TransferInfo takes 8 more bytes: 2 + 2 + 8 + 8 + 4.
constexpr uint32_t kWideExtraBytes = 8;
constexpr uint32_t kNarrowMax = 0xFFFFFFFFu;
// the header length and the end marker after the header
constexpr uint32_t kTrailerBytes = 4 + kPartialFileMarkerSize;
// A header names a path and a URL; a longer one is damage, not a header.
constexpr uint32_t kMaxHeaderLength = 1 << 20;

void PutText(std::string& out, const std::string& text)
{
    AppendLe32(out, static_cast<uint32_t>(text.size() + 1));
    out.append(text);
    out.push_back('\0');
}

// A length-prefixed text at offset of header, ending with a zero byte that is
// not part of the text, all of it before end.
bool TakeText(const std::string& header, size_t& offset, size_t end, std::string& text)
{
    if (end - offset < 4)
        return false;
    const uint32_t length = LoadLe32(header, offset);
    offset += 4;
    if (length > end - offset)
        return false;
    text.assign(header.c_str() + offset);  // up to the first zero byte
    if (text.size() > length)
        text.resize(length);
    offset += length;
    return true;
}

int OpenFailure(FileError error)
{
    switch (error) {
    case FileError::AccessDenied:
        return StartResult::AccessDenied;
    case FileError::Busy:
        return StartResult::AlreadyRunning;
    default:
        return StartResult::CannotOpenFile;
    }
}

// Probing the final name also removes whatever file stood there, unless a
// transfer holds it (another copy finishing the same download).
int ProbeFinalPath(const std::string& finalPath)
{
    FileError error = FileError::None;
    File probe;
    if (!probe.Open(finalPath, File::Mode::OpenOrCreate, &error, /*exclusive=*/true))
        return OpenFailure(error);
    DeleteFile(finalPath);
    return StartResult::Ready;
}

}  // namespace

bool NeedsWideHeader(const TransferInfo& info)
{
    // The 32-bit layout writes an unknown size as all ones, so a known size
    // of exactly 4 GiB - 1 needs the wide one too.
    return (info.totalSize != kUnknownTotalSize && info.totalSize >= kNarrowMax) || info.bytesDone > kNarrowMax;
}

uint32_t PartialHeaderLength(const std::string& finalPath, const std::string& url, bool wide)
{
    return kFixedHeaderBytes + (wide ? kWideExtraBytes : 0) +
           static_cast<uint32_t>(finalPath.size() + 1 + url.size() + 1);
}

std::string PartialFileTail(const std::string& finalPath, const std::string& url, const TransferInfo& info)
{
    const bool wide = NeedsWideHeader(info);
    const uint32_t headerLength = PartialHeaderLength(finalPath, url, wide);
    std::string tail;
    tail.reserve(headerLength + kTrailerBytes);
    tail.append(kPartialMagic, sizeof kPartialMagic);
    tail.append(wide ? kPartialVersionWide : kPartialVersion, sizeof kPartialVersion);
    AppendLe32(tail, headerLength);
    AppendLe16(tail, info.rangeSupport);
    AppendLe16(tail, 0);
    if (wide) {
        AppendLe64(tail, info.totalSize);
        AppendLe64(tail, info.bytesDone);
    } else {
        AppendLe32(tail, info.totalSize == kUnknownTotalSize ? kUnknownTotalSize32 : uint32_t(info.totalSize));
        AppendLe32(tail, uint32_t(info.bytesDone));
    }
    AppendLe32(tail, info.serverFileTime);
    PutText(tail, finalPath);
    PutText(tail, url);
    AppendLe32(tail, headerLength);
    tail.append(kPartialFileMarker, kPartialFileMarkerSize);
    return tail;
}

bool ParsePartialFileTail(const std::string& tail, TransferInfo& info, std::string& finalPath, std::string& url)
{
    if (tail.size() < kFixedHeaderBytes + kTrailerBytes ||
        std::memcmp(tail.data() + tail.size() - kPartialFileMarkerSize, kPartialFileMarker,
                    kPartialFileMarkerSize) != 0)
        return false;
    const uint32_t length = LoadLe32(tail, tail.size() - kTrailerBytes);
    if (length != tail.size() - kTrailerBytes || std::memcmp(tail.data(), kPartialMagic, 6) != 0 ||
        LoadLe32(tail, 10) != length)
        return false;
    const bool wide = std::memcmp(tail.data() + 6, kPartialVersionWide, 4) == 0;
    if (!wide && std::memcmp(tail.data() + 6, kPartialVersion, 4) != 0)
        return false;
    if (wide && length < kFixedHeaderBytes + kWideExtraBytes)
        return false;

    TransferInfo loaded;
    loaded.rangeSupport = LoadLe16(tail, 14);
    size_t offset = 18;
    if (wide) {
        loaded.totalSize = LoadLe64(tail, offset);
        loaded.bytesDone = LoadLe64(tail, offset + 8);
        offset += 16;
    } else {
        const uint32_t total = LoadLe32(tail, offset);
        loaded.totalSize = total == kUnknownTotalSize32 ? kUnknownTotalSize : total;
        loaded.bytesDone = LoadLe32(tail, offset + 4);
        offset += 8;
    }
    loaded.serverFileTime = LoadLe32(tail, offset);
    offset += 4;
    std::string loadedFinalPath, loadedUrl;
    if (!TakeText(tail, offset, length, loadedFinalPath) || !TakeText(tail, offset, length, loadedUrl))
        return false;
    info = loaded;
    finalPath = loadedFinalPath;
    url = loadedUrl;
    return true;
}

std::string DerivePartialPath(const std::string& finalPath)
{
    const size_t separator = finalPath.rfind(kPathSeparator);
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = finalPath.rfind('.');
    const size_t nameEnd = (dot == std::string::npos || dot < nameStart) ? finalPath.size() : dot;
    std::string partial = finalPath.substr(0, nameEnd) + kPartialExtension;
    // A final name that already ends in the extension keeps it and gets it again.
    if (partial == finalPath)
        partial += kPartialExtension;
    return partial;
}

std::string PartialPathFor(const DownloadRequest& request)
{
    return (request.partialPath.empty() || request.partialPath == request.finalPath)
               ? DerivePartialPath(request.finalPath)
               : request.partialPath;
}

int PartialFile::Prepare(DownloadRequest& request, TransferInfo& info)
{
    if (request.finalPath.empty())
        return StartResult::CannotOpenFile;
    path_ = PartialPathFor(request);
    resumedFrom_ = ResumeSource::None;

    const bool existed = FileExists(path_);
    int opened = OpenLocked(/*mustExist=*/request.resume != 0, /*emptyOnceLocked=*/false);
    if (opened != StartResult::Ready)
        return opened;
    if (request.resume) {
        const int loaded = LoadResumePoint(request, info);
        if (loaded != StartResult::Ready) {
            file_.Close();
            return loaded;
        }
    }
    int result = request.url.empty() ? StartResult::NoUrl : ProbeFinalPath(request.finalPath);
    // A new download starts from a file that holds nothing but a header that
    // says so: from its first moment a crash leaves a file that resumes.
    if (result == StartResult::Ready && !request.resume && !StartEmpty(request, info))
        result = StartResult::CannotOpenFile;
    if (result != StartResult::Ready) {
        if (!existed)
            DeleteFile(path_);  // while still locked
        file_.Close();
        return result;
    }
    if (!request.resume)
        DeleteFile(ProgressRecordPath(path_));
    return StartResult::Ready;
}

// The header goes first and the file is then cut after it, never to zero:
// ext4 takes a file truncated to zero for one being rewritten and flushes all
// of it when it is closed, a second or so for a large download.
bool PartialFile::StartEmpty(const DownloadRequest& request, const TransferInfo& info)
{
    TransferInfo nothing = info;
    nothing.bytesDone = 0;
    const std::string tail = PartialFileTail(request.finalPath, request.url, nothing);
    return file_.Seek(0) && file_.WriteAll(tail.data(), tail.size()) && file_.Truncate(int64_t(tail.size())) &&
           file_.Seek(0);
}

int PartialFile::LoadResumePoint(DownloadRequest& request, TransferInfo& info)
{
    std::string finalPath, url;
    if (ReadHeader(info, finalPath, url)) {
        resumedFrom_ = ResumeSource::Header;
    } else if (ReadProgressRecord(ProgressRecordPath(path_), record_)) {
        // Ended without a stop: the record tells how far the file holds what
        // was received; the transfer checks that before it goes on.
        info = record_.info;
        url = record_.url;
        resumedFrom_ = ResumeSource::Record;
    } else {
        return StartResult::BadPartialFile;
    }
    if (request.url.empty())
        request.url = url;
    return StartResult::Ready;
}

int PartialFile::OpenLocked(bool mustExist, bool emptyOnceLocked)
{
    FileError error = FileError::None;
    const File::Mode mode =
        mustExist ? File::Mode::OpenExisting : emptyOnceLocked ? File::Mode::CreateAlways : File::Mode::OpenOrCreate;
    if (!file_.Open(path_, mode, &error, /*exclusive=*/true))
        return OpenFailure(error);
    return StartResult::Ready;
}

// The server's file changed: what is held belongs to the old one. The lock
// stays held throughout.
int PartialFile::Recreate(const DownloadRequest& request, const TransferInfo& info)
{
    DeleteFile(ProgressRecordPath(path_));
    resumedFrom_ = ResumeSource::None;
    return StartEmpty(request, info) ? StartResult::Ready : StartResult::CannotOpenFile;
}

bool PartialFile::SaveProgress(const std::string& finalPath, const std::string& url, const TransferInfo& info)
{
    const std::string tail = PartialFileTail(finalPath, url, info);
    return file_.WriteAll(tail.data(), tail.size());
}

bool PartialFile::ReadHeader(TransferInfo& info, std::string& finalPath, std::string& url)
{
    const int64_t size = file_.Size();
    if (size < int64_t(kFixedHeaderBytes + kTrailerBytes))
        return false;
    unsigned char lengthBytes[4];
    if (!file_.Seek(size - int64_t(kTrailerBytes)) || !file_.ReadExact(lengthBytes, sizeof lengthBytes))
        return false;
    const uint32_t length = LoadLe32(lengthBytes);
    const int64_t headerStart = size - int64_t(length) - int64_t(kTrailerBytes);
    if (length > kMaxHeaderLength || headerStart < 0 || !file_.Seek(headerStart))
        return false;
    std::string tail(size_t(size - headerStart), '\0');
    TransferInfo loaded;
    if (!file_.ReadExact(tail.data(), tail.size()) || !ParsePartialFileTail(tail, loaded, finalPath, url))
        return false;
    // The payload ends where the header begins; a header that claims
    // otherwise would make the resumed file a mix of old and misplaced bytes.
    if (loaded.bytesDone != uint64_t(headerStart))
        return false;
    info = loaded;
    return true;
}

bool DiscardPartialFile(const std::string& path)
{
    if (path.empty())
        return true;
    File held;
    FileError error = FileError::None;
    if (!held.Open(path, File::Mode::OpenExisting, &error, /*exclusive=*/true) && error == FileError::Busy)
        return false;
    // Removed before the lock goes, so that no transfer takes it meanwhile.
    DeleteFile(path);
    DeleteFile(ProgressRecordPath(path));
    return true;
}

bool ReadPartialProgress(const std::string& path, TransferInfo& info)
{
    PartialFile partial;
    std::string finalPath, url;
    if (partial.file().Open(path, File::Mode::ReadOnly) && partial.ReadHeader(info, finalPath, url))
        return true;
    ProgressRecord record;
    if (!ReadProgressRecord(ProgressRecordPath(path), record))
        return false;
    info = record.info;
    return true;
}

}  // namespace haulmark
