#pragma once

#include <cstdint>
#include <string>

namespace haulmark {

// Folder identifiers the program asks for.
constexpr int kLocalAppDataFolder = 28;
constexpr int kCommonAppDataFolder = 35;
// The folder inside either of them that holds the settings files.
constexpr const char* kSettingsFolderName = "Kestrova";

// The shell version, packed as major << 48 | minor << 32 | build << 16:
// shell32's on Windows (0 when it has none); a fixed 6.0.6000 on Linux, so
// that the Downloads folder is always asked for.
uint64_t GetShellVersion();
constexpr uint64_t PackShellVersion(uint64_t major, uint64_t minor, uint64_t build)
{
    return major << 48 | minor << 32 | build << 16;
}

// The local application-data folder ($XDG_DATA_HOME, else
// $HOME/.local/share) or the common one ($HAULMARK_COMMON_APPDATA, else
// /var/lib); empty for any other folder or when HOME is unknown. On Windows
// the shell's folder of that number ($HAULMARK_LOCAL_APPDATA and
// $HAULMARK_COMMON_APPDATA first; the roaming folder on shells before 5.0),
// empty when the shell has none.
std::string GetSpecialFolderPath(int folder);

// Gives every user read and write rights (and execute with executable) on
// the file; false when its rights cannot be read or changed, or path names a
// link (which is not followed).
bool GrantEveryoneAccess(const std::string& path, bool executable);

// Creates folder inside an existing parent (one level; an existing folder
// counts as success). A new folder gets 0777 less the umask, as any the user
// makes, or exactly exactMode when one is given (on Windows the rights it
// inherits).
bool CreateFolder(const std::string& folder);
bool CreateFolder(const std::string& folder, unsigned exactMode);
// Creates folder and any missing parents; exactMode is for folder alone.
bool CreateFolderPath(const std::string& folder);
bool CreateFolderPath(const std::string& folder, unsigned exactMode);

// Folders in which every local user may add files of their own, and none
// may remove another's: 1777, whatever the umask (on Windows the Users
// group's modify rights, inherited by what is made in them).
constexpr unsigned kSharedFolderMode = 01777;
// Creates folder (one level) as a shared folder, or takes the folder that is
// there; false when it cannot be made, or something else (a link, a file)
// stands under its name.
bool CreateSharedFolder(const std::string& folder);
// The same for name inside the folder open on parent; the new or found
// folder is returned open (close-on-exec), or -1.
int OpenSharedFolderAt(int parent, const std::string& name);

// The folder part of path, up to and including its last separator; empty
// when there is none.
std::string FolderOf(const std::string& path);

}  // namespace haulmark
