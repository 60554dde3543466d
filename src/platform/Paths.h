#pragma once

namespace haulmark {

// The separator of every path the program builds or splits.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

}  // namespace haulmark
