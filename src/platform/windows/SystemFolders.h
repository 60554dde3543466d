#pragma once

#include <cstdint>
#include <string>

// The shell's folders and folder rights (Windows only; config/Folders.cpp
// holds the Linux stand-ins).

namespace haulmark {

// SHGetFolderPath for a CSIDL (28 local, 35 common application data);
// empty on failure.
std::string ShellFolderPath(int csidl);

// shell32's version from DllGetVersion, packed as major << 48 | minor << 32
// | build << 16; 0 when it has none.
uint64_t Shell32Version();

// The Downloads known folder (SHGetKnownFolderPath, looked up at run time:
// shell32 before Vista has no such call); false when there is none or its
// path has no form in the ANSI code page.
bool KnownDownloadsFolder(std::string& folder);

// Gives the local Users group modify rights on path, inherited by what is
// made in it when path is a folder. False when the rights cannot be changed.
bool GrantUsersModify(const std::string& path);

// Creates folder (one level) so that every local user may add and change
// files in it: its inherited rights plus Users modify. An existing folder
// counts as made and is left as it is; false when it cannot be made or a
// file stands under its name.
bool CreateSharedFolderForUsers(const std::string& folder);

}  // namespace haulmark
