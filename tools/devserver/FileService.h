#pragma once

#include <cstdint>
#include <ctime>
#include <httplib.h>
#include <string>

namespace haulmark::devserver {

// An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t time);

// The requested byte ranges made absolute, (first, last) within a file of
// size bytes, last clamped to the end; unsatisfiable ranges are left out.
httplib::Ranges SatisfiableRanges(const httplib::Ranges& requested, uint64_t size);

// Serves the regular files inside one folder, streamed from the disk, with
// byte ranges. Names that lead outside the folder (through "..", or through
// a symbolic link), and anything but regular files, are refused.
class FileService {
public:
    // folder must be a directory; until it is set, every file is missing.
    bool SetRoot(const std::string& folder, std::string& error);

    // Answers a GET or HEAD of name (already percent-decoded). The request's
    // ranges are replaced with those that the answer honours, because the
    // HTTP library trusts them as they are. Returns the log's result.
    std::string Serve(const std::string& name, httplib::Request& request, httplib::Response& response) const;

private:
    struct OpenedFile;
    enum class Lookup { Found, Missing, Refused };
    Lookup Open(const std::string& name, OpenedFile& file) const;

    std::string root_;  // real path, no trailing slash
    bool hasRoot_ = false;
};

}  // namespace haulmark::devserver
