#pragma once

#include <cstddef>
#include <string>

namespace haulmark {

// The separator of every path the program builds or splits.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Where to look for the separator that ends the first folder of path that
// can be made: past a leading "/" on Linux; past the drive's separator on
// Windows (a drive cannot be made), where callers' "/" separates too.
#ifdef _WIN32
inline size_t FolderSearchStart(const std::string& path)
{
    const size_t first = path.find_first_of("\\/");
    return first == std::string::npos ? first : first + 1;
}
#else
inline size_t FolderSearchStart(const std::string&) { return 1; }
#endif

}  // namespace haulmark
