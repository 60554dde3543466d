#include "download/PartialFile.h"

#include <cstring>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/LittleEndian.h"
#include "platform/Paths.h"

namespace haulmark {

namespace {

// magic 6, version 4, header length 4, TransferInfo 16, two length fields 4 + 4
constexpr uint32_t kFixedHeaderBytes = 6 + 4 + 4 + 16 + 4 + 4;
// the header length and the end marker after the header
constexpr uint32_t kTrailerBytes = 4 + kPartialFileMarkerSize;

void PutText(std::vector<char>& out, const std::string& text)
{
    AppendLe32(out, static_cast<uint32_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('\0');
}

bool ReadLe32(File& file, uint32_t& value)
{
    unsigned char bytes[4];
    if (!file.ReadExact(bytes, sizeof bytes))
        return false;
    value = LoadLe32(bytes);
    return true;
}

// A length-prefixed text whose bytes end with a zero; limit bounds the
// allocation by what the file can hold.
bool ReadText(File& file, int64_t limit, std::string& text)
{
    uint32_t length = 0;
    if (!ReadLe32(file, length) || length > limit)
        return false;
    std::vector<char> buffer(size_t(length) + 1, '\0');
    if (!file.ReadExact(buffer.data(), length))
        return false;
    text.assign(buffer.data());
    return true;
}

int OpenFailure(FileError error)
{
    return error == FileError::AccessDenied ? StartResult::AccessDenied : StartResult::CannotOpenFile;
}

}  // namespace

uint32_t PartialHeaderLength(const std::string& finalPath, const std::string& url)
{
    return kFixedHeaderBytes + static_cast<uint32_t>(finalPath.size() + 1 + url.size() + 1);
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

int PartialFile::Prepare(DownloadRequest& request, TransferInfo& info)
{
    if (request.finalPath.empty())
        return StartResult::CannotOpenFile;
    path_ = (request.partialPath.empty() || request.partialPath == request.finalPath)
                ? DerivePartialPath(request.finalPath)
                : request.partialPath;

    if (request.resume) {
        int opened = OpenLocked(File::Mode::OpenExisting);
        if (opened != StartResult::Ready)
            return opened;
        std::string headerFinalPath, headerUrl;
        if (!ReadHeader(info, headerFinalPath, headerUrl)) {
            file_.Close();
            return StartResult::BadPartialFile;
        }
        if (request.url.empty())
            request.url = headerUrl;
    }
    if (request.url.empty()) {
        file_.Close();
        return StartResult::NoUrl;
    }

    // Probing the final name also removes whatever file stood there.
    FileError error = FileError::None;
    File probe;
    if (!probe.Open(request.finalPath, File::Mode::CreateAlways, &error)) {
        file_.Close();
        return OpenFailure(error);
    }
    probe.Close();
    DeleteFile(request.finalPath);

    if (!request.resume)
        return OpenLocked(File::Mode::CreateAlways);
    return StartResult::Ready;
}

int PartialFile::OpenLocked(File::Mode mode)
{
    FileError error = FileError::None;
    if (!file_.Open(path_, mode, &error, /*exclusive=*/true))
        return OpenFailure(error);
    return StartResult::Ready;
}

int PartialFile::Recreate()
{
    file_.Close();
    DeleteFile(path_);
    return OpenLocked(File::Mode::CreateAlways);
}

bool PartialFile::SaveProgress(const std::string& finalPath, const std::string& url, const TransferInfo& info)
{
    const uint32_t headerLength = PartialHeaderLength(finalPath, url);
    std::vector<char> header;
    header.reserve(headerLength + kTrailerBytes);
    header.insert(header.end(), kPartialMagic, kPartialMagic + sizeof kPartialMagic);
    header.insert(header.end(), kPartialVersion, kPartialVersion + sizeof kPartialVersion);
    AppendLe32(header, headerLength);
    AppendLe16(header, info.rangeSupport);
    AppendLe16(header, 0);
    AppendLe32(header, info.totalSize);
    AppendLe32(header, info.bytesDone);
    AppendLe32(header, info.serverFileTime);
    PutText(header, finalPath);
    PutText(header, url);
    if (!file_.WriteAll(header.data(), header.size()))
        return false;

    std::vector<char> trailer;
    AppendLe32(trailer, headerLength);
    trailer.insert(trailer.end(), kPartialFileMarker, kPartialFileMarker + kPartialFileMarkerSize);
    return file_.WriteAll(trailer.data(), trailer.size());
}

bool PartialFile::ReadHeader(TransferInfo& info, std::string& finalPath, std::string& url)
{
    const int64_t size = file_.Size();
    if (size < int64_t(kTrailerBytes))
        return false;

    char marker[kPartialFileMarkerSize];
    if (!file_.Seek(size - int64_t(kPartialFileMarkerSize)) || !file_.ReadExact(marker, sizeof marker) ||
        std::memcmp(marker, kPartialFileMarker, sizeof marker) != 0)
        return false;

    uint32_t length = 0;
    if (!file_.Seek(size - int64_t(kTrailerBytes)) || !ReadLe32(file_, length))
        return false;
    const int64_t headerStart = size - int64_t(length) - int64_t(kTrailerBytes);
    if (length < kFixedHeaderBytes || !file_.Seek(headerStart))
        return false;

    unsigned char fixed[6 + 4 + 4 + 16];
    if (!file_.ReadExact(fixed, sizeof fixed) || std::memcmp(fixed, kPartialMagic, 6) != 0 ||
        std::memcmp(fixed + 6, kPartialVersion, 4) != 0)
        return false;

    TransferInfo loaded;
    const uint32_t storedLength = LoadLe32(fixed + 10);
    loaded.rangeSupport = LoadLe16(fixed + 14);
    loaded.totalSize = LoadLe32(fixed + 18);
    loaded.bytesDone = LoadLe32(fixed + 22);
    loaded.serverFileTime = LoadLe32(fixed + 26);
    // The payload ends where the header begins; a header that claims
    // otherwise would make the resumed file a mix of old and misplaced bytes.
    if (storedLength != length || int64_t(loaded.bytesDone) != headerStart)
        return false;

    std::string loadedFinalPath, loadedUrl;
    if (!ReadText(file_, length, loadedFinalPath) || !ReadText(file_, length, loadedUrl))
        return false;

    info = loaded;
    finalPath = loadedFinalPath;
    url = loadedUrl;
    return true;
}

}  // namespace haulmark
