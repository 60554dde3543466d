#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ResourceSection.h"

namespace haulmark {

// The resources of one module, read once through FindResource and
// LoadResource: the running program, or a file loaded as data
// (LoadLibraryEx with LOAD_LIBRARY_AS_DATAFILE). Items with names instead
// of numbers are not the program's and are left out.
class ResourceImage {
public:
    bool LoadOwnModule();
    // False when the file cannot be loaded as a module (missing, not PE).
    bool LoadFile(const std::string& path);
    bool IsLoaded() const { return loaded_; }
    // Language kResourceLanguage first, else the first of that type and id.
    bool Find(uint32_t type, uint32_t id, std::string& data) const;
    const std::vector<ResourceEntry>& Entries() const { return entries_; }

private:
    bool loaded_ = false;
    std::vector<ResourceEntry> entries_;
};

// One update of a file's resources through BeginUpdateResource,
// UpdateResource and EndUpdateResource. The system rewrites the file at the
// end and drops anything appended after the program's content.
class ResourceUpdate {
public:
    enum class Failure {
        None,
        UnsuitableFile,  // not a program the system can update
        FileChanged,     // not used here: the system holds the file
        SystemError,     // a call failed; ErrorNumber() is the Win32 error
    };

    ResourceUpdate() = default;
    ~ResourceUpdate() { Discard(); }
    ResourceUpdate(const ResourceUpdate&) = delete;
    ResourceUpdate& operator=(const ResourceUpdate&) = delete;

    bool Begin(const std::string& path);
    // Replaces the item of that type, id and language; false when no update
    // is open or the system refuses it.
    bool Write(uint32_t type, uint32_t id, const std::string& data, uint32_t language = kResourceLanguage);
    // What the update holds now for that type and id (language as Find).
    bool Find(uint32_t type, uint32_t id, std::string& data) const;
    // Whether bytes follow the program's sections (an appended overlay).
    bool HasOverlay() const { return open_ && hasOverlay_; }
    uint64_t FileSize() const { return open_ ? fileSize_ : 0; }

    // Both write the update into the file and end it: the system has no
    // other way.
    bool Commit();
    bool CommitInPlace() { return Commit(); }
    // Ends the update without touching the file.
    void Discard();
    bool IsOpen() const { return open_; }
    const std::string& Error() const { return error_; }
    Failure FailureKind() const { return failure_; }
    int ErrorNumber() const { return errorNumber_; }

private:
    bool Fail(Failure kind, const std::string& error, int errorNumber = 0);

    bool open_ = false;
    void* handle_ = nullptr;  // from BeginUpdateResource
    std::string path_;
    uint64_t fileSize_ = 0;
    bool hasOverlay_ = false;
    std::vector<ResourceEntry> entries_;
    std::string error_;
    Failure failure_ = Failure::None;
    int errorNumber_ = 0;
};

}  // namespace haulmark
