#pragma once

// What the installer launch asks of the system (Windows only; the Linux
// stand-ins live with their callers).

#include <string>

namespace haulmark {

// The system family as a product code: 0 for Vista, 7 and later
// workstations, 1 for Server 2008 and later servers (both start installers
// through an elevation request), 6 for Windows 98 and Me, 7 for Windows 95,
// 10 for anything else (NT 4, 2000, XP, Server 2003). False when the
// version cannot be read.
bool QuerySystemProduct(int& product);

// The system folder (GetSystemDirectory), without a trailing separator;
// empty when it cannot be read.
std::string SystemFolder();

// Whether the user's token holds the Administrators group enabled (false
// under an unelevated token of an administrator). False when it cannot tell.
bool IsUserAdministrator(bool& administrator);

}  // namespace haulmark
