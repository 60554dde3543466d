#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "support/TempDir.h"

namespace haulmark::fuzz {

std::string Bytes(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

const std::string& Scratch()
{
    // Kept to the end of the process; its destructor removes the folder.
    static const test::TempDir folder;
    static const bool environmentSet = [] {
        const std::string& path = folder.path();
        setenv("HOME", path.c_str(), 1);
        setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        setenv("HAULMARK_COMMON_APPDATA", (path + "/common").c_str(), 1);
        return true;
    }();
    (void)environmentSet;
    return folder.path();
}

std::string ScratchFile(const std::string& name) { return Scratch() + "/" + name; }

void WriteBytes(const std::string& path, const std::string& bytes) { test::WriteFileBytes(path, bytes); }

std::string ReadBytes(const std::string& path) { return test::ReadFileBytes(path); }

bool Exists(const std::string& path) { return test::PathExists(path); }

void EmptyFolder(const std::string& folder)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

void CheckFailed(const char* file, int line, const char* condition)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace haulmark::fuzz

// The targets do not wait for the disk: what they check does not depend on
// a power cut, and a settings save's syncs would otherwise make the settings
// targets a hundred times slower. These replace the C library's for the
// code linked into a target.
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
