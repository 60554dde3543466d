#pragma once

#include <string>

#include "platform/File.h"

namespace haulmark {

bool FileExists(const std::string& path);
// Removes a file; true when it is gone afterwards.
bool DeleteFile(const std::string& path);
// Renames, or copies and deletes when the target lies on another file system.
bool MoveFile(const std::string& from, const std::string& to, FileError* error = nullptr);

}  // namespace haulmark
