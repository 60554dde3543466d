#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace haulmark::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it. On
// Windows under the user's temporary folder (GetTempPath), read-only files
// removed too; paths there use backslashes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
#ifdef _WIN32
    std::string File(const std::string& name) const { return path_ + "\\" + name; }
#else
    std::string File(const std::string& name) const { return path_ + "/" + name; }
#endif

private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Deterministic bytes that are not all alike, so misplaced data shows.
std::string PatternBytes(size_t size, unsigned seed = 1);
long long FileSize(const std::string& path);  // -1 when missing
bool PathExists(const std::string& path);
uint32_t Crc32Of(const std::string& bytes);
// The permission bits of a file (07777); 0 when it is missing.
unsigned ModeOf(const std::string& path);
// A copy of the program from, runnable (0755) at to; returns to.
std::string CopyExecutable(const std::string& from, const std::string& to);
// The lines that start with prefix.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace haulmark::test
