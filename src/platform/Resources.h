#pragma once

// The resources of modules: the ELF resource section on Linux
// (ElfResources.cpp), the Win32 resource API on Windows
// (windows/ModuleResources.cpp). One interface, so that the callers do not
// tell the two apart.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ResourceSection.h"

#ifndef _WIN32
#include <cerrno>
#include <sys/stat.h>

#include "platform/ElfLayout.h"
#include "platform/File.h"
#endif

namespace haulmark {

// Copies the data of the item Find looks up in entries into data.
inline bool CopyResourceData(const std::vector<ResourceEntry>& entries, uint32_t type, uint32_t id,
                             std::string& data)
{
    const ResourceEntry* entry = FindResourceEntry(entries, type, id);
    if (entry)
        data = entry->data;
    return entry != nullptr;
}

// The resources of one module, read once: the running program, or a file.
// On Windows items with names instead of numbers are not the program's and
// are left out.
class ResourceImage {
public:
    bool LoadOwnModule();
    // False when the file cannot be read as a module (missing, not a program
    // of the system, or its headers are damaged). On Linux a file without the
    // section, or with a damaged one, loads with no resources.
    bool LoadFile(const std::string& path);
    bool IsLoaded() const { return loaded_; }
    // Language kResourceLanguage first, else the first of that type and id.
    bool Find(uint32_t type, uint32_t id, std::string& data) const
    {
        return CopyResourceData(entries_, type, id, data);
    }
    const std::vector<ResourceEntry>& Entries() const { return entries_; }

private:
    bool loaded_ = false;
    std::vector<ResourceEntry> entries_;
};

// One update of a file's resources, from Begin to a commit. On Linux Begin
// reads the file's headers and its resource section only, never the whole
// file; on Windows the update goes through BeginUpdateResource,
// UpdateResource and EndUpdateResource.
class ResourceUpdate {
public:
    enum class Failure {
        None,
        UnsuitableFile,  // not a program the update can handle, damaged, or cannot hold the new resources
        FileChanged,     // changed on disk since Begin (Linux; on Windows the system holds the file)
        SystemError,     // a call failed; ErrorNumber() is the errno, or the Win32 error
    };

    ResourceUpdate() = default;
    ~ResourceUpdate();
    ResourceUpdate(const ResourceUpdate&) = delete;
    ResourceUpdate& operator=(const ResourceUpdate&) = delete;

    // False when not readable or not a program of the system; on Linux also
    // when its headers or resource section are damaged (an update would
    // silently lose the damaged resources).
    bool Begin(const std::string& path);
    // Replaces the entry of that type, id and language; false when no update
    // is open or the data is too large for the format (or the system refuses
    // it).
    bool Write(uint32_t type, uint32_t id, const std::string& data, uint32_t language = kResourceLanguage);
    // What the update holds now for that type and id (language as Find).
    bool Find(uint32_t type, uint32_t id, std::string& data) const
    {
        return open_ && CopyResourceData(entries_, type, id, data);
    }
    // Whether bytes follow the program's content (an appended overlay).
    bool HasOverlay() const;
    uint64_t FileSize() const;

    // Writes the update into the file and ends it. Linux: a new file renamed
    // over the old one: the section and the section header table go after the
    // ELF content and an appended overlay is dropped; a section of unchanged
    // size is written where it is. False on any failure (the file is then
    // unchanged), also when the file changed on disk since Begin. Windows:
    // the system rewrites the file; where bytes appended after the program's
    // content end up is the system's choice (Wine keeps them, moved behind a
    // grown resource section), so a payload that must stay where its
    // descriptor says is taken out first and appended again afterwards.
    bool Commit();
    // Linux: changes the file itself and ends the update: its bytes stay where
    // they are, overlay included; the new section and section header table are
    // appended and the ELF header is patched last (see WriteEditInPlace).
    // False on any failure, with the file byte for byte as it was. Windows:
    // the same as Commit, the system has no other way.
    bool CommitInPlace();
    // Ends the update without touching the file.
    void Discard();
    bool IsOpen() const { return open_; }
    // Why the last Begin or commit failed.
    const std::string& Error() const { return error_; }
    Failure FailureKind() const { return failure_; }
    int ErrorNumber() const { return errorNumber_; }

private:
    bool Fail(Failure kind, const std::string& error, int errorNumber = 0)
    {
        failure_ = kind;
        error_ = error;
        errorNumber_ = errorNumber;
        return false;
    }

    bool open_ = false;
    std::string path_;
    std::vector<ResourceEntry> entries_;
    std::string error_;
    Failure failure_ = Failure::None;
    int errorNumber_ = 0;

#ifdef _WIN32
    void* handle_ = nullptr;  // from BeginUpdateResource
    uint64_t fileSize_ = 0;
    bool hasOverlay_ = false;
#else
    // errno is taken as the call is made, before anything could change it.
    bool FailWithErrno(const char* doing, const std::string& path, int error = errno);
    bool Planned(ElfEdit& edit, bool inPlace);
    bool Committed(bool inPlace);

    // path_ is resolved, so that a rename replaces the file a link points to.
    File file_;                // read from when a rewrite copies the file
    struct stat original_ {};  // to notice a change on disk before a commit
    ElfLayout layout_;
#endif
};

}  // namespace haulmark
