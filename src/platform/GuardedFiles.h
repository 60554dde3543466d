#pragma once

#include <cstdio>
#include <string>

// Folder and file operations for places other local users may write to (the
// shared settings folder, the offer folders, a download target): links are
// refused rather than followed, only regular files are taken, and folders are
// held open so that a name changed meanwhile leads nowhere else.
//
// Descriptors are the C runtime's (close-on-exec on Linux; on Windows each
// wraps a handle). Every call that fails leaves errno set as the POSIX call
// would (EEXIST, EACCES, EPERM, ENOENT, ...), on Windows too, so that
// callers decide on the same codes on both targets.

namespace haulmark {

void CloseDescriptor(int descriptor);

// Makes one folder as the user makes folders (0777 less the umask; on
// Windows the parent's inherited rights). EEXIST when a name is there.
bool MakeFolder(const std::string& path);
// The same with exactly mode, whatever the umask (Linux; Windows has no
// modes, the folder takes its parent's inherited rights).
bool MakeFolderWithMode(const std::string& path, unsigned mode);

// Opens a folder (following links), to create or open names in it.
int OpenFolder(const std::string& path);
// Opens a folder that is not itself a link (on Windows not a reparse point:
// a junction or a symbolic link); -1 for anything else.
int OpenFolderNoLink(const std::string& path);
// The folder called name inside the open folder parent, not a link.
int OpenFolderNoLinkAt(int parent, const std::string& name);
// Makes the folder called name in parent as a folder every local user may
// add files to (mode on Linux; the Users group's modify rights on Windows),
// or takes the one that is there, and opens it; -1 when it cannot be made,
// or a link or a file stands under the name.
int OpenSharedFolderAt(int parent, const std::string& name, unsigned mode);
// Makes a folder of the user's alone inside parent under an unguessable name
// starting with prefix, and returns that name; false when it cannot.
bool MakePrivateFolderAt(int parent, const std::string& prefix, std::string& name);
// Removes the files in the open folder, closes it, and removes it from parent
// by name; what cannot be removed stays.
void RemoveFolderWithFilesAt(int parent, int folder, const std::string& name);
// Makes the regular file called name in folder from readable by every user
// and moves it to the same name in folder to. False when it is missing, is
// not a regular file (a link, a pipe, a folder), or the move is refused.
bool PublishFileAt(int from, const std::string& name, int to);
// Gives every user read and write rights (and execute with executable) on
// the file at path, which is not followed when it is a link; false when its
// rights cannot be read or changed, or path names a link.
bool GrantEveryoneReadWrite(const std::string& path, bool executable);

// Creates path, which must not exist, for writing by the user alone (0600).
int CreateNewFile(const std::string& path);
// Creates a new file for writing by the user alone from pattern: six "X"s
// followed by suffixLength more characters, the X's replaced by a name no
// file has; pattern becomes its path.
int CreateUniqueFile(std::string& pattern, int suffixLength);
// Sets the permission bits of an open file (Linux; true on Windows, where
// the file keeps the rights it inherited from its folder).
bool SetDescriptorMode(int descriptor, unsigned mode);
// Opens an existing file to be written anew, emptied. Only a regular file
// with no other name (no hard link) is taken, opened without following a
// link or waiting on a pipe: nothing but that file is ever changed. The file
// gets mode when it is the user's own (Linux). -1 otherwise.
int OpenPlainFileToRewrite(const std::string& path, unsigned mode);
// Gives from the name to, replacing a file there in one step.
bool RenameReplacing(const std::string& from, const std::string& to);
// True when something, a dangling link too, has the name path.
bool NameExists(const std::string& path);

// A stream writing bytes unchanged (no line-end translation) to descriptor,
// which it then owns; nullptr (descriptor closed) on failure.
FILE* WriteStreamOn(int descriptor);
// Flushes the stream and puts its file on the disk.
bool FlushToDisk(FILE* stream);

}  // namespace haulmark
