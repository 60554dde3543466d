#pragma once

// How the command-line tools report failures: one line on standard error
// and an exit status (2 for bad input, which leaves every file as it was).

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace haulmark::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

struct Failure {
    int status;
    std::string message;
};

[[noreturn]] inline void BadInput(const std::string& message) { throw Failure{kExitBadInput, message}; }
[[noreturn]] inline void Failed(const std::string& message) { throw Failure{kExitFailed, message}; }

// A regular file, open for reading, or bad input. Callers that only check a
// file read none of it: a payload may be gigabytes.
inline std::ifstream RequireInputFile(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        BadInput(path + ": no such file");
    if (!S_ISREG(info.st_mode))
        BadInput(path + ": not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        BadInput(path + ": cannot be read");
    return in;
}

// A regular file's bytes, or bad input.
inline std::string ReadInputFile(const std::string& path)
{
    std::ifstream in = RequireInputFile(path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        BadInput(path + ": cannot be read");
    return bytes.str();
}

}  // namespace haulmark::tool
