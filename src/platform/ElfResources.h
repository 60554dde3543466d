#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/ResourceSection.h"

namespace haulmark {

// Resources live in a non-allocated ELF section, never loaded with the
// program, read from the file itself.
constexpr char kResourceSectionName[] = ".rsrc";

// Reads the resource section of an ELF file (64- or 32-bit, little-endian).
// False when the file is unreadable, not ELF or its headers are damaged;
// present says whether it has the section at all.
bool ReadElfResourceSection(const std::string& path, std::string& section, bool& present);

// The file's bytes with the resource section replaced by section (or added):
// the section, a new section-name table when a name had to be added, and the
// section header table go after the ELF content; bytes after the ELF content
// (an appended overlay) are dropped. A section of unchanged size is written in
// place. False, with error set, when elf cannot be rewritten safely.
bool ReplaceElfResourceSection(const std::string& elf, const std::string& section, std::string& result,
                               std::string* error = nullptr);

// The resources of one module, read once.
class ResourceImage {
public:
    bool LoadOwnModule();  // /proc/self/exe
    // False when not readable, not ELF or its headers are damaged. A file
    // without the section, or with a damaged one, loads with no resources.
    bool LoadFile(const std::string& path);
    bool IsLoaded() const { return loaded_; }
    // Language kResourceLanguage first, else the first of that type and id.
    bool Find(uint32_t type, uint32_t id, std::string& data) const;
    const std::vector<ResourceEntry>& Entries() const { return entries_; }

private:
    bool loaded_ = false;
    std::vector<ResourceEntry> entries_;
};

// One update of a file's resources, from Begin to Commit. The file is
// replaced whole by a rename, so a failure leaves the old file intact.
class ResourceUpdate {
public:
    // False when not readable, not ELF, or its headers or resource section
    // are damaged (an update would silently lose the damaged resources).
    bool Begin(const std::string& path);
    // Replaces the entry of that type, id and language; false when no update
    // is open or the data is too large for the format.
    bool Write(uint32_t type, uint32_t id, const std::string& data, uint32_t language = kResourceLanguage);
    // Rewrites the file and ends the update; false on any failure (the file
    // is then unchanged), also when the file changed on disk since Begin.
    bool Commit();
    // Ends the update without touching the file.
    void Discard();
    bool IsOpen() const { return open_; }
    // Why the last Begin or Commit failed.
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& error);
    bool WriteOut();

    bool open_ = false;
    std::string path_;  // resolved, so that the rename replaces the file a link points to
    std::string bytes_;
    struct stat original_ {};  // to notice a change on disk before Commit
    std::vector<ResourceEntry> entries_;
    std::string error_;
};

}  // namespace haulmark
