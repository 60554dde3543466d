#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/File.h"

namespace haulmark {

bool FileExists(const std::string& path);
bool IsFolder(const std::string& path);
// Something that exists and is not a folder.
bool ExistsAsFile(const std::string& path);
// What follows the last "/" of a path or URL; all of it when it has none.
std::string FileNameOf(const std::string& path);
// Removes a file; true when it is gone afterwards.
bool DeleteFile(const std::string& path);
// Bytes available to the caller on the file system of path.
bool FreeDiskSpace(const std::string& path, uint64_t& bytes);
// The process's current directory; empty when it cannot be read.
std::string CurrentDirectory();
// Renames, or copies and deletes when the target lies on another file system.
bool MoveFile(const std::string& from, const std::string& to, FileError* error = nullptr);

// Replaces path with bytes through a temporary file beside it and a rename,
// so that path always holds the old or the new bytes whole. With sync both
// the file and the rename are on the disk when this returns.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, bool sync);
// Makes reads and writes on a descriptor opened with O_NONBLOCK (so that the
// open could not wait on a pipe) wait as usual again.
bool ClearNonBlocking(int descriptor);
// Reads a regular file of at most maxSize bytes, without following a link or
// waiting on a pipe; false for anything else.
bool ReadSmallRegularFile(const std::string& path, int64_t maxSize, std::string& bytes);
// A path to the file open on descriptor, whatever became of its names
// meanwhile: /proc/self/fd/N.
std::string DescriptorPath(int descriptor);
// Opens path to append to, made for the user alone when missing. Only a
// regular file of the user's own is taken, never through a link, and one
// made before is closed to others too (on Windows a new file takes the
// folder's inherited access list); nullptr otherwise.
FILE* OpenPrivateFileToAppend(const std::string& path);
// Syncs the folder's entries (a rename or a new file in it).
void SyncFolder(const std::string& folder);

}  // namespace haulmark
