#pragma once

#include <cstdint>
#include <string>

#include "download/TransferTypes.h"
#include "platform/File.h"

namespace haulmark {

// Layout of a stopped download: payload bytes, then the header (magic,
// version, header length, TransferInfo, final path, URL), the header length
// again and the end marker.
constexpr char kPartialMagic[6] = {'Q', 'Z', 'R', '0', '0', '1'};
constexpr char kPartialVersion[4] = {'1', '0', '0', '0'};
// The 38 characters and their terminating zero byte are all part of the file.
constexpr char kPartialFileMarker[] = "{B280D0F5-1F8D-4bd3-B873-98FF2DA6CF1D}";
constexpr size_t kPartialFileMarkerSize = sizeof(kPartialFileMarker);  // 39
constexpr const char* kPartialExtension = ".QZR";

// Header length L for the given texts: from the magic to the URL's zero byte.
uint32_t PartialHeaderLength(const std::string& finalPath, const std::string& url);

// The partial path for a final path: its folder, its file name cut at the
// last dot, then ".QZR".
std::string DerivePartialPath(const std::string& finalPath);

// The partial file of one transfer, open and exclusively locked from a
// successful Prepare until Close.
class PartialFile {
public:
    // Decides the partial path, opens (resume) or creates the partial file,
    // and probes the final path. Fills request.url and info from the header
    // when resuming. Returns a StartResult code.
    int Prepare(DownloadRequest& request, TransferInfo& info);

    // Writes the header at the current position, then the header length and
    // the end marker. False when any part could not be written completely.
    bool SaveProgress(const std::string& finalPath, const std::string& url, const TransferInfo& info);

    // Validates the header at the end of the open file and loads it.
    bool ReadHeader(TransferInfo& info, std::string& finalPath, std::string& url);

    // Empties the open file and opens it anew (a changed server file).
    int Recreate();

    File& file() { return file_; }
    const std::string& path() const { return path_; }
    void Close() { file_.Close(); }

private:
    // Opens path_ with an exclusive lock.
    int OpenLocked(File::Mode mode);

    std::string path_;
    File file_;
};

}  // namespace haulmark
