#pragma once

// The resources of modules (platform/Resources.h) and, on Linux, the ELF
// resource section they are kept in.

#include <string>

#include "platform/Resources.h"

#ifndef _WIN32
namespace haulmark {

// Reads the resource section of an ELF file (64- or 32-bit, little-endian).
// False when the file is unreadable, not ELF or its headers are damaged;
// present says whether it has the section at all.
bool ReadElfResourceSection(const std::string& path, std::string& section, bool& present);

}  // namespace haulmark
#endif  // _WIN32
