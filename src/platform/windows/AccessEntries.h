#pragma once

#include "platform/windows/Win32.h"

namespace haulmark {

// Well-known groups that files and folders are opened to.
enum class WellKnownGroup { Everyone, Users };

// Adds an entry granting group rights, with the given inheritance, to the
// access list of the open file or folder (opened with READ_CONTROL and
// WRITE_DAC). Working on the handle, never the name, changes only what was
// opened and checked.
bool GrantToGroup(HANDLE handle, WellKnownGroup group, DWORD rights, DWORD inheritance);

}  // namespace haulmark
