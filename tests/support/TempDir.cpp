/*
 * Test file helpers. TempDir makes a uniquely named folder when constructed and deletes it with
 * its contents when destroyed: POSIX uses mkdtemp, and Windows tries generated names, clearing
 * read-only bits first so that removal can succeed. The free functions read and write whole files
 * in binary and make repeatable pseudo-random bytes. They also report a file's size, existence,
 * CRC-32 and permission bits, giving -1 or 0 for a missing path rather than an error.
 */
#include "support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <zlib.h>

#ifdef _WIN32
#include <atomic>
#include <chrono>
#include <process.h>
#endif

namespace haulmark::test {

#ifdef _WIN32

namespace {

// Creating the folder is the test of uniqueness: a name already taken (by
// another test process sharing the temporary folder) is passed over.
std::string MakeUniqueFolderIn(const std::filesystem::path& base)
{
    // The process id, a slice of the clock and a counter shared by every call keep names apart
    // within one process and across processes. ticks is read once, so retries differ by the
    // counter alone.
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate =
            base / ("haulmark-test-" + std::to_string(_getpid()) + "-" + std::to_string(ticks & 0xffffff) +
                    "-" + std::to_string(counter++));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error))
            return candidate.string();
        // Only a name that is already taken is retried. Any other error ends the loop at once, and
        // so do 1000 taken names.
        if (error && error != std::errc::file_exists)
            break;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

// DeleteFile refuses a read-only file, and tests make some; clear the
// attribute everywhere below path first.
void MakeWritableBelow(const std::string& path)
{
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code ignored;
        // Links are skipped so that permissions never change on what a link points to, which may
        // lie outside the folder.
        if (!it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
    }
}

}  // namespace

// GetTempPath (the TMP or TEMP variable, else the profile's temporary folder).
TempDir::TempDir()
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        throw std::runtime_error("no temporary folder");
    path_ = MakeUniqueFolderIn(base);
}

TempDir::~TempDir()
{
    MakeWritableBelow(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

#else

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the trailing XXXXXX in place, which is why
    // the pattern is a mutable string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/haulmark-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

#endif

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives an empty string, not an error.
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string PatternBytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The seed is spread by one multiply. Each byte is then the top eight bits of a linear
    // congruential step, because the low bits of such a step repeat quickly.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

long long FileSize(const std::string& path)
{
#ifdef _WIN32
    // The 32-bit stat of the C runtime cannot hold a size past 2 GiB.
    struct _stati64 info;
    return ::_stati64(path.c_str(), &info) == 0 ? info.st_size : -1;
#else
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
#endif
}

// Anything stat can see counts, folders included.
bool PathExists(const std::string& path) { return FileSize(path) >= 0; }

uint32_t Crc32Of(const std::string& bytes)
{
    // crc32_z(0, nullptr, 0) yields zlib's starting value, so an empty string gives 0.
    return static_cast<uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

unsigned ModeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string CopyExecutable(const std::string& from, const std::string& to)
{
    WriteFileBytes(to, ReadFileBytes(from));
#ifndef _WIN32
    chmod(to.c_str(), 0755);
#endif
    return to;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    // A line shorter than prefix compares as different, so "ab" is not found for the prefix "abc".
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

}  // namespace haulmark::test
