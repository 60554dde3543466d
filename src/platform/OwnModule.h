#pragma once

#include <string>

namespace haulmark {

// The file of the running program, whose resources hold its configuration:
// /proc/self/exe, unless another file was named (tests name a stamped copy).
std::string OwnModulePath();
void SetOwnModulePath(const std::string& path);
// The running program's file name without folder and extension.
std::string OwnProgramName();

}  // namespace haulmark
