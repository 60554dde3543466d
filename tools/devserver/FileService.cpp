/*
 * Implements FileService. SetRoot fixes the folder's resolved path. Open resolves a requested
 * name, refuses one that escapes the folder or is not a regular file, and keeps its descriptor
 * open. Serve maps the lookup to 404 or 403, sets Last-Modified and Accept-Ranges, and replaces
 * the request's ranges with the satisfiable ones. It then hands the library a content provider
 * that reads with pread. A shared_ptr holds the descriptor, so the provider keeps it open after
 * Serve returns.
 */
#include "devserver/FileService.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace haulmark::devserver {

namespace {

constexpr const char* kFileType = "application/octet-stream";
constexpr size_t kChunkSize = 64 * 1024;

// Closes its descriptor when destroyed. Open stores it before fstat, so a refused directory or
// device is still closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The path with every link resolved; empty, with error set, on failure.
std::string RealPath(const std::string& path, int& error)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    error = resolved ? 0 : errno;
    const std::string real = resolved ? resolved : "";
    std::free(resolved);
    return real;
}

// True when any '/'-separated component is exactly "..": "a/../b" and ".." are true, while "a..b"
// and "..x" are false. compare matches only when the whole component equals "..".
bool HasParentComponent(const std::string& name)
{
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Answers with a short text; returns the log's result.
std::string PlainAnswer(httplib::Response& response, int status, const std::string& text, const char* result)
{
    response.status = status;
    response.set_content(text, "text/plain");
    return result;
}

// An If-Range validator other than our Last-Modified (an old date, or an
// entity tag, which we never send) asks for the whole, current file.
bool IfRangeHolds(const httplib::Request& request, const std::string& lastModified)
{
    return !request.has_header("If-Range") || request.get_header_value("If-Range") == lastModified;
}

}  // namespace

struct FileService::OpenedFile {
    std::shared_ptr<Descriptor> descriptor;
    uint64_t size = 0;
    std::time_t modified = 0;
};

// gmtime_r gives UTC fields, and the day and month tables are indexed by tm_wday (0 is Sunday) and
// tm_mon (0 is January).
std::string HttpDate(std::time_t time)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// A suffix range arrives with first below zero and last holding the count. Example for a 1000-byte
// file: "-200" gives (800, 999), "-5000" gives (0, 999), "990-2000" gives (990, 999), and "1000-"
// is dropped. For an empty file every range is dropped, which Serve answers with 416.
httplib::Ranges SatisfiableRanges(const httplib::Ranges& requested, uint64_t size)
{
    httplib::Ranges satisfiable;
    const auto length = static_cast<ssize_t>(size);
    for (auto [first, last] : requested) {
        if (first < 0) {
            // "bytes=-N": the last N bytes.
            if (last <= 0 || length == 0)
                continue;
            first = std::max<ssize_t>(0, length - last);
            last = length - 1;
        } else {
            if (first >= length || (last >= 0 && last < first))
                continue;
            last = last < 0 ? length - 1 : std::min(last, length - 1);
        }
        satisfiable.emplace_back(first, last);
    }
    return satisfiable;
}

bool FileService::SetRoot(const std::string& folder, std::string& error)
{
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder + ": not a folder";
        return false;
    }
    int failure = 0;
    root_ = RealPath(folder, failure);
    if (root_.empty()) {
        error = folder + ": " + std::strerror(failure);
        return false;
    }
    if (root_ == "/")
        root_.clear();  // so that root_ + "/" begins every path inside
    hasRoot_ = true;
    return true;
}

// Refusals by name (a NUL byte or a ".." component) come before any disk access. realpath resolves
// links, so a link inside the folder that points outside it fails the prefix check. ENOENT and
// ENOTDIR mean missing; other errors, such as EACCES, mean refused.
FileService::Lookup FileService::Open(const std::string& name, OpenedFile& file) const
{
    if (!hasRoot_ || name.empty())
        return Lookup::Missing;
    if (name.find('\0') != std::string::npos || HasParentComponent(name))
        return Lookup::Refused;
    int failure = 0;
    const std::string real = RealPath(root_ + "/" + name, failure);
    if (real.empty())
        return failure == ENOENT || failure == ENOTDIR ? Lookup::Missing : Lookup::Refused;
    // The prefix includes the slash, so "/srv/files2" does not pass under root "/srv/files", and
    // the root folder itself is refused. With root_ cleared for "/", the prefix "/" matches every
    // path.
    if (real.compare(0, root_.size() + 1, root_ + "/") != 0)
        return Lookup::Refused;
    // Not blocking: opening a named pipe would otherwise wait for a writer.
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Lookup::Missing : Lookup::Refused;
    file.descriptor = std::make_shared<Descriptor>(fd);
    struct stat info;
    // A directory, pipe or device is refused here; the descriptor is already stored and closes
    // with file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return Lookup::Refused;
    file.size = uint64_t(info.st_size);
    file.modified = info.st_mtime;
    return Lookup::Found;
}

namespace {

// Reads the file piece by piece as the library sends it, so that a file of
// any size costs one buffer.
httplib::ContentProvider StreamFrom(std::shared_ptr<Descriptor> descriptor)
{
    // One 64 KiB buffer per answer, shared by every call of the provider. Each call reads at most
    // that much at the given offset, and the library calls again for the rest.
    auto buffer = std::make_shared<std::vector<char>>(kChunkSize);
    return [descriptor, buffer](size_t offset, size_t length, httplib::DataSink& sink) {
        const size_t wanted = std::min(length, buffer->size());
        const ssize_t got = ::pread(descriptor->fd(), buffer->data(), wanted, off_t(offset));
        // A read error, or a file that shrank, ends the answer short: the
        // client sees a broken transfer rather than wrong bytes.
        return got > 0 && sink.write(buffer->data(), size_t(got));
    };
}

}  // namespace

// The ranges are moved out first, so every early return (404, 403 or 416), and a request without
// Range, leaves request.ranges empty and the whole file is sent.
std::string FileService::Serve(const std::string& name, httplib::Request& request, httplib::Response& response) const
{
    const httplib::Ranges requested = std::move(request.ranges);
    request.ranges.clear();
    OpenedFile file;
    switch (Open(name, file)) {
    case Lookup::Missing:
        return PlainAnswer(response, 404, "not found\n", "not-found");
    case Lookup::Refused:
        return PlainAnswer(response, 403, "refused\n", "refused");
    case Lookup::Found:
        break;
    }
    const std::string lastModified = HttpDate(file.modified);
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("Last-Modified", lastModified);
    // When If-Range does not match, the ranges stay empty and the current file is sent whole.
    if (!requested.empty() && IfRangeHolds(request, lastModified)) {
        request.ranges = SatisfiableRanges(requested, file.size);
        if (request.ranges.empty()) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(file.size));
            return "bad-range";
        }
    }
    // A zero-byte file gets an empty body set directly, without a content provider.
    if (file.size == 0)
        response.set_content(std::string(), kFileType);
    else
        response.set_content_provider(size_t(file.size), kFileType, StreamFrom(file.descriptor));
    return "file";
}

}  // namespace haulmark::devserver
