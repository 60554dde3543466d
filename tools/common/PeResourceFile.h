#pragma once

// A Windows program's resources, read from its file and written back: the
// new resource tree goes into the last section, ".rsrc", rebuilt where it is
// when the resource section is already last, else added after the others.

#include <cstdint>
#include <string>
#include <vector>

#include "common/PeImage.h"
#include "common/PeResourceTree.h"

namespace haulmark::tool {

class PeResourceFile {
public:
    // False, with Error(), when the file cannot be read, is no PE program, or
    // its headers or resource tree are damaged.
    bool Load(const std::string& path);
    const std::vector<PeResourceItem>& Items() const { return items_; }
    // Adds the item with that numbered type, name and language, or replaces
    // its data; items in other languages stay.
    void Write(uint32_t type, uint32_t id, const std::string& data, uint32_t language);

    // The file's new bytes: the headers and sections before the resource
    // section as they were, the new resource section, the COFF symbol table
    // moved after it. A signature is dropped (it could no longer verify), as
    // is anything else appended. The checksum is recomputed when the file had
    // one. Empty, with Error(), when the file has no room for the section.
    std::string Rebuild();
    // Rebuild, written beside path and renamed over it, keeping its mode; on
    // failure the file is as it was.
    bool Save(const std::string& path);
    const std::string& Error() const { return error_; }

private:
    struct Placement {
        bool added = false;  // a new section header, not the old resource section rebuilt
        size_t index = 0;
        uint32_t virtualAddress = 0;
        uint32_t rawPointer = 0;
        uint32_t characteristics = 0;
        uint32_t oldRawSize = 0;
    };
    struct SymbolTable {
        uint64_t offset = 0;
        uint64_t size = 0;
        bool moves = false;
    };

    bool Fail(const std::string& error)
    {
        error_ = error;
        return false;
    }
    bool Place(Placement& placement);
    SymbolTable FindSymbolTable(uint64_t keptEnd) const;
    void PatchHeaders(std::string& out, const Placement& placement, uint32_t sectionSize, uint32_t rawSize,
                      uint64_t symbolOffset) const;

    std::string bytes_;  // the file up to the end of what the program needs
    PeImage image_;
    std::vector<PeResourceItem> items_;
    std::string error_;
};

// Recomputes the checksum of the Windows program at path after bytes were
// appended to it, when it has one (a zero checksum stays zero). Reads the
// file in pieces: it may be large. False when it cannot be read or written.
bool RefreshPeFileChecksum(const std::string& path);

}  // namespace haulmark::tool
