#pragma once

namespace haulmark {

// The separator of every path the program builds or splits.
constexpr char kPathSeparator = '/';

}  // namespace haulmark
