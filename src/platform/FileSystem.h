#pragma once

#include <cstdint>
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

}  // namespace haulmark
