#pragma once

#include <string>

#include "app/DownloadSession.h"
#include "app/FrontEnd.h"

namespace haulmark {

// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else
// $HOME/Downloads when it exists, else the current directory.
std::string DefaultDownloadFolder();

// The file name without the characters no file name may hold: " * / : < > ? \ |
std::string RemoveForbiddenCharacters(const std::string& fileName);

// kInstallerExe for a path ending ".exe", kInstallerMsi for ".msi" (any
// case), else kInstallerOther.
int InstallerKindOfPath(const std::string& path);

// path up to, not including, its last separator; empty when it has none.
std::string FolderPartOf(const std::string& path);

// Tells the user why the target was refused and focuses the target box;
// always false.
bool RefuseTarget(FrontEnd& fe, const std::string& text, const std::string& caption);

// The Browse button: lets the user choose the product file with the Save-As
// dialog and remembers the choice in the user settings. Cancel changes
// nothing.
void BrowseForTarget(FrontEnd& fe, DownloadSession& session);

// The checks before a fresh start, on session.targetPath and targetFolder as
// typed: the folder must be writable, the path a new or replaceable file
// whose folders can be made. Cleans the file name, creates the folders and
// keeps the partial file apart from the target. False after telling the
// user why, with the target box focused.
bool ValidateTarget(FrontEnd& fe, DownloadSession& session);

}  // namespace haulmark
