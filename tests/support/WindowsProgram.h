#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace haulmark::test {

// Runs a Windows program (argv[0], a Windows path) to its end under the
// test's own Wine, with what it prints to stdout and stderr in out; status -1
// when it could not be started or did not end within a minute.
CommandResult RunWindowsProgram(const std::vector<std::string>& argv);

}  // namespace haulmark::test
