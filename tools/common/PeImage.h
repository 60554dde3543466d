#pragma once

// The headers of a Windows program (PE32 or PE32+) held in memory: the
// section table and the data directories, each offset and size checked
// against the bytes before it is used.

#include <cstdint>
#include <string>
#include <vector>

namespace haulmark::tool {

struct PeSection {
    std::string name;  // the 8 bytes of the header, up to the first zero
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    uint32_t characteristics = 0;
};

struct PeDataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

// Offsets of the header fields a resource write changes.
struct PeHeaderOffsets {
    size_t fileHeader = 0;      // "PE\0\0" + 4
    size_t optionalHeader = 0;  // after the file header
    size_t dataDirectories = 0;
    size_t sectionTable = 0;
};

class PeImage {
public:
    static constexpr uint32_t kResourceDirectory = 2;
    static constexpr uint32_t kSecurityDirectory = 4;
    static constexpr uint32_t kInitializedData = 0x40;  // a section flag

    // False, with Error(), when bytes are no PE program or its headers do not
    // fit the file.
    bool Parse(const std::string& bytes);
    const std::string& Error() const { return error_; }

    bool Is64() const { return is64_; }
    const std::vector<PeSection>& Sections() const { return sections_; }
    const PeHeaderOffsets& Offsets() const { return offsets_; }
    uint32_t SectionAlignment() const { return sectionAlignment_; }
    uint32_t FileAlignment() const { return fileAlignment_; }
    uint32_t SizeOfHeaders() const { return sizeOfHeaders_; }
    // An absent directory (beyond NumberOfRvaAndSizes) reads as empty.
    PeDataDirectory Directory(uint32_t index) const;
    uint32_t DirectoryCount() const { return directoryCount_; }
    uint32_t Checksum() const { return checksum_; }
    uint32_t SymbolTable() const { return symbolTable_; }
    uint32_t SymbolCount() const { return symbolCount_; }

    // The file offset of [rva, rva + size) when the range lies inside one
    // section's bytes in the file; false otherwise.
    bool RvaToOffset(uint32_t rva, uint32_t size, size_t& offset) const;
    // The section whose address range holds rva, or -1.
    int SectionHolding(uint32_t rva) const;
    // Where the headers and the sections' bytes end: what follows is appended.
    uint64_t ContentEnd() const;
    // The first byte past the section table.
    size_t SectionTableEnd() const { return offsets_.sectionTable + sections_.size() * kSectionHeaderSize; }

    static constexpr size_t kSectionHeaderSize = 40;

private:
    bool Fail(const std::string& error)
    {
        error_ = error;
        return false;
    }
    bool ParseOptionalHeader(const std::string& bytes, size_t optionalSize);
    bool ParseSections(const std::string& bytes);

    std::string error_;
    bool is64_ = false;
    PeHeaderOffsets offsets_;
    std::vector<PeSection> sections_;
    std::vector<PeDataDirectory> directories_;
    uint32_t sectionAlignment_ = 0, fileAlignment_ = 0, sizeOfHeaders_ = 0;
    uint32_t directoryCount_ = 0, checksum_ = 0, symbolTable_ = 0, symbolCount_ = 0;
    uint64_t fileSize_ = 0;
};

// The checksum Windows keeps in the optional header, over a file given in
// pieces in order (each but the last of even size), with the checksum field
// at checksumOffset counted as zero.
class PeChecksum {
public:
    explicit PeChecksum(uint64_t checksumOffset) : checksumOffset_(checksumOffset) {}
    void Add(const char* bytes, size_t size);
    uint32_t Value() const;

private:
    uint64_t checksumOffset_;
    uint64_t sum_ = 0;
    uint64_t size_ = 0;
};

}  // namespace haulmark::tool
