#pragma once

// The resources of modules. On Windows the Win32 resource API serves the
// same classes (platform/windows/ModuleResources.h).
#ifdef _WIN32
#include "platform/windows/ModuleResources.h"
#else

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/ElfLayout.h"
#include "platform/File.h"
#include "platform/ResourceSection.h"

namespace haulmark {

// Reads the resource section of an ELF file (64- or 32-bit, little-endian).
// False when the file is unreadable, not ELF or its headers are damaged;
// present says whether it has the section at all.
bool ReadElfResourceSection(const std::string& path, std::string& section, bool& present);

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

// One update of a file's resources, from Begin to a commit. Begin reads the
// file's headers and its resource section only, never the whole file.
class ResourceUpdate {
public:
    enum class Failure {
        None,
        UnsuitableFile,  // not ELF, damaged, or cannot hold the new resources
        FileChanged,     // changed on disk since Begin
        SystemError,     // a system call failed; ErrorNumber() tells which errno
    };

    ResourceUpdate() = default;
    ResourceUpdate(const ResourceUpdate&) = delete;
    ResourceUpdate& operator=(const ResourceUpdate&) = delete;

    // False when not readable, not ELF, or its headers or resource section
    // are damaged (an update would silently lose the damaged resources).
    bool Begin(const std::string& path);
    // Replaces the entry of that type, id and language; false when no update
    // is open or the data is too large for the format.
    bool Write(uint32_t type, uint32_t id, const std::string& data, uint32_t language = kResourceLanguage);
    // What the update holds now for that type and id (language as Find).
    bool Find(uint32_t type, uint32_t id, std::string& data) const;
    // Whether bytes follow the file's ELF content (an appended overlay).
    bool HasOverlay() const { return open_ && layout_.HasOverlay(); }
    uint64_t FileSize() const { return open_ ? layout_.fileSize : 0; }

    // Writes a new file and renames it over the old one, then ends the
    // update: the section and the section header table go after the ELF
    // content and an appended overlay is dropped; a section of unchanged size
    // is written where it is. False on any failure (the file is then
    // unchanged), also when the file changed on disk since Begin.
    bool Commit();
    // Changes the file itself and ends the update: its bytes stay where they
    // are, overlay included; the new section and section header table are
    // appended and the ELF header is patched last (see WriteEditInPlace).
    // False on any failure, with the file byte for byte as it was.
    bool CommitInPlace();
    // Ends the update without touching the file.
    void Discard();
    bool IsOpen() const { return open_; }
    // Why the last Begin or commit failed.
    const std::string& Error() const { return error_; }
    Failure FailureKind() const { return failure_; }
    int ErrorNumber() const { return errorNumber_; }

private:
    bool Fail(Failure kind, const std::string& error, int errorNumber = 0);
    // errno is taken as the call is made, before anything could change it.
    bool FailWithErrno(const char* doing, const std::string& path, int error = errno);
    bool Planned(ElfEdit& edit, bool inPlace);
    bool Committed(bool inPlace);

    bool open_ = false;
    std::string path_;  // resolved, so that a rename replaces the file a link points to
    File file_;         // read from when a rewrite copies the file
    struct stat original_ {};  // to notice a change on disk before a commit
    ElfLayout layout_;
    std::vector<ResourceEntry> entries_;
    std::string error_;
    Failure failure_ = Failure::None;
    int errorNumber_ = 0;
};

}  // namespace haulmark

#endif  // _WIN32
