#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace haulmark {

// Resources live in a non-allocated ELF section, never loaded with the
// program, read from the file itself.
constexpr char kResourceSectionName[] = ".rsrc";

// A resource section or section-name table larger than these is refused
// rather than read: the files come from outside, and an update must stay
// small in memory whatever they claim.
constexpr uint64_t kMaxResourceSectionSize = 8u << 20;
constexpr uint64_t kMaxSectionNamesSize = 1u << 20;

// Reads exactly size bytes at offset; false beyond the end of the file.
using ReadAt = std::function<bool(uint64_t offset, uint64_t size, std::string& out)>;
// Reads an open file with pread, never beyond fileSize; a failed read
// stores its errno in *readError when given.
ReadAt DescriptorReader(int fd, uint64_t fileSize, int* readError = nullptr);

struct ByteRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool Overlaps(const ByteRange& other) const { return begin < other.end && other.begin < end; }
};

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;  // SHT_NULL
    uint64_t flags = 0;
    uint64_t addr = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint64_t addralign = 0;
    uint64_t entsize = 0;

    bool HasFileContent() const;
    ByteRange FileRange() const { return {offset, offset + size}; }
};

// What of an ELF file (64- or 32-bit, little-endian) matters for placing the
// resource section, with every range checked to lie inside the file.
struct ElfLayout {
    bool is64 = true;
    uint64_t fileSize = 0;
    std::string fileHeader;  // the raw ELF header (Ehdr) as read
    ByteRange fileHeaderRange;
    ByteRange programHeaders;
    ByteRange sectionHeaders;
    std::vector<ByteRange> segments;
    std::vector<SectionHeader> sections;
    size_t namesIndex = 0;  // the section-name table; 0 (SHN_UNDEF): none
    std::string names;
    size_t resourceIndex = 0;  // 0: no resource section

    // Where the ELF content ends; whatever follows is an appended overlay.
    uint64_t ContentEnd() const;
    bool HasOverlay() const { return ContentEnd() < fileSize; }
};

// Parses the headers and reads the section-name table; false, with error
// set, when the file is not ELF or its headers are damaged.
bool ParseElfLayout(uint64_t fileSize, const ReadAt& read, ElfLayout& layout, std::string* error = nullptr);
// False, with error set, when the file has a resource section that is not
// plain data: moving a loaded or special section would break the program.
bool CheckResourceSectionKind(const ElfLayout& layout, std::string* error = nullptr);
// The resource section's bytes; false, with error set, when the section is
// too large or cannot be read. No section reads as empty.
bool ReadResourceSectionOf(const ElfLayout& layout, const ReadAt& read, std::string& section,
                           std::string* error = nullptr);

// How a file changes when its resource section is replaced: the first
// keptSize bytes of the old file stay, body is written at its offset (over
// them or after them), and header, when not empty, replaces the ELF header.
struct ElfEdit {
    struct Patch {
        uint64_t offset = 0;
        std::string bytes;
        uint64_t End() const { return offset + bytes.size(); }
    };
    uint64_t keptSize = 0;
    Patch body;
    Patch header;
};

// For a new file: a section of unchanged size is written where it is;
// otherwise the section (and a new section-name table when a name must be
// added) and a new section header table follow the ELF content, and what
// followed the content is dropped.
bool PlanRewrite(const ElfLayout& layout, const std::string& section, ElfEdit& edit, std::string* error = nullptr);
// For the file itself: everything stays where it is; the section (and a new
// name table when needed) and a new section header table go after the
// file's end, and only the ELF header changes in place.
bool PlanAppend(const ElfLayout& layout, const std::string& section, ElfEdit& edit, std::string* error = nullptr);

}  // namespace haulmark
