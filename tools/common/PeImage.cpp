/*
 * Parses a PE program's headers from a byte string into PeImage and stops at the first offset,
 * count or alignment that does not fit the bytes, leaving a message in error_. It also computes
 * the Windows header checksum in PeChecksum. Parse resets the object and checks the MZ and PE
 * signatures and the file header. ParseOptionalHeader then reads alignments, sizes and data
 * directories, and ParseSections fills the table Parse sized, each step using the offsets the one
 * before stored in offsets_. The lookups answer from sections_ and directories_ alone, so they
 * mean something only after Parse returned true.
 */
#include "common/PeImage.h"

#include <algorithm>

#include "platform/LittleEndian.h"

namespace haulmark::tool {
namespace {

constexpr size_t kFileHeaderSize = 20;
constexpr size_t kMaxSections = 96;  // the system loads no more
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;

// Zero fails, and value & (value - 1) clears the lowest set bit, so only a single set bit leaves
// zero: 0x1000 & 0x0FFF is 0.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Compares size with what remains after offset instead of offset + size with total, so a huge size
// cannot wrap around: offset 10, size 5, total 14 fails because 5 > 4.
bool Fits(uint64_t offset, uint64_t size, uint64_t total) { return offset <= total && size <= total - offset; }

// Old linkers leave the virtual size zero: the section then spans its bytes.
uint32_t Span(const PeSection& section) { return section.virtualSize ? section.virtualSize : section.rawSize; }

}  // namespace

// Resetting first means a failed parse keeps no fields from an earlier one, and Error() holds only
// this failure's message.
bool PeImage::Parse(const std::string& bytes)
{
    *this = PeImage();
    fileSize_ = bytes.size();
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0)
        return Fail("not a Windows program (no MZ header)");
    // The 32-bit value at 0x3C locates the PE signature; Fits checks it together with the 20-byte
    // file header behind it before any of those bytes are read.
    const uint32_t peOffset = LoadLe32(bytes, 0x3C);
    if (!Fits(peOffset, 4 + kFileHeaderSize, bytes.size()) || bytes.compare(peOffset, 4, std::string("PE\0\0", 4)) != 0)
        return Fail("not a Windows program (no PE header)");
    offsets_.fileHeader = peOffset + 4;
    // File header fields after the signature: section count at +2, symbol table pointer at +8,
    // symbol count at +12, optional header size at +16.
    const size_t sectionCount = LoadLe16(bytes, offsets_.fileHeader + 2);
    symbolTable_ = LoadLe32(bytes, offsets_.fileHeader + 8);
    symbolCount_ = LoadLe32(bytes, offsets_.fileHeader + 12);
    const size_t optionalSize = LoadLe16(bytes, offsets_.fileHeader + 16);
    offsets_.optionalHeader = offsets_.fileHeader + kFileHeaderSize;
    // The section table starts right after the optional header, using the size the file header
    // states and not the one the magic implies.
    offsets_.sectionTable = offsets_.optionalHeader + optionalSize;
    // Capping the count also keeps sectionCount * 40 small in the bounds check below.
    if (sectionCount == 0 || sectionCount > kMaxSections)
        return Fail("a section count of " + std::to_string(sectionCount));
    if (!Fits(offsets_.optionalHeader, optionalSize, bytes.size()) ||
        !Fits(offsets_.sectionTable, sectionCount * kSectionHeaderSize, bytes.size()))
        return Fail("the headers run past the end of the file");
    // Sized here so that ParseOptionalHeader's SectionTableEnd check sees the real count before
    // ParseSections fills the entries.
    sections_.resize(sectionCount);
    return ParseOptionalHeader(bytes, optionalSize) && ParseSections(bytes);
}

bool PeImage::ParseOptionalHeader(const std::string& bytes, size_t optionalSize)
{
    const size_t at = offsets_.optionalHeader;
    if (optionalSize < 2)
        return Fail("no optional header");
    const uint16_t magic = LoadLe16(bytes, at);
    if (magic != kPe32Magic && magic != kPe32PlusMagic)
        return Fail("an optional header of unknown kind");
    is64_ = magic == kPe32PlusMagic;
    // NumberOfRvaAndSizes sits at 92 in a PE32 optional header and at 108 in PE32+; the
    // directories follow its 4 bytes.
    const size_t countAt = is64_ ? 108 : 92;
    offsets_.dataDirectories = at + countAt + 4;
    if (optionalSize < countAt + 4)
        return Fail("the optional header is too short");
    sectionAlignment_ = LoadLe32(bytes, at + 32);
    fileAlignment_ = LoadLe32(bytes, at + 36);
    sizeOfHeaders_ = LoadLe32(bytes, at + 60);
    checksum_ = LoadLe32(bytes, at + 64);
    directoryCount_ = LoadLe32(bytes, at + countAt);
    // Both must be powers of two because AlignUp in the writer rounds with the mask alignment - 1.
    if (!IsPowerOfTwo(sectionAlignment_) || !IsPowerOfTwo(fileAlignment_) || fileAlignment_ > sectionAlignment_)
        return Fail("section or file alignment is not a power of two, or the file's exceeds the sections'");
    // Each directory takes 8 bytes (rva, size): a PE32 optional header of 224 bytes holds (224 -
    // 92 - 4) / 8 = 16.
    if (directoryCount_ > (optionalSize - countAt - 4) / 8)
        return Fail("more data directories than the optional header holds");
    for (uint32_t index = 0; index < directoryCount_; ++index)
        directories_.push_back({LoadLe32(bytes, offsets_.dataDirectories + index * 8),
                                LoadLe32(bytes, offsets_.dataDirectories + index * 8 + 4)});
    // The headers' stated size must cover the whole section table and must not exceed the file.
    if (SectionTableEnd() > sizeOfHeaders_ || sizeOfHeaders_ > bytes.size())
        return Fail("the section table lies outside the headers");
    return true;
}

bool PeImage::ParseSections(const std::string& bytes)
{
    for (size_t index = 0; index < sections_.size(); ++index) {
        const size_t at = offsets_.sectionTable + index * kSectionHeaderSize;
        PeSection& section = sections_[index];
        // A name that uses all 8 bytes has no terminator; find then returns npos and min keeps all
        // 8, while ".text\0\0\0" is cut to ".text".
        section.name = bytes.substr(at, 8);
        section.name.resize(std::min(section.name.find('\0'), section.name.size()));
        section.virtualSize = LoadLe32(bytes, at + 8);
        section.virtualAddress = LoadLe32(bytes, at + 12);
        section.rawSize = LoadLe32(bytes, at + 16);
        section.rawPointer = LoadLe32(bytes, at + 20);
        section.characteristics = LoadLe32(bytes, at + 36);
        // A section with no raw bytes has no file range to check.
        if (section.rawSize != 0 && !Fits(section.rawPointer, section.rawSize, bytes.size()))
            return Fail("section " + std::to_string(index + 1) + " runs past the end of the file");
        // Uses the larger of the two sizes, since SectionHolding accepts either, and adds in 64
        // bits so the sum cannot wrap.
        if (uint64_t(section.virtualAddress) + std::max(section.virtualSize, section.rawSize) > UINT32_MAX)
            return Fail("section " + std::to_string(index + 1) + " runs past 4 GiB of addresses");
        // Sections must start after the headers and rise in address without overlap. A predecessor
        // with zero span still claims one byte, so two sections at the same address fail.
        if (section.virtualAddress < sizeOfHeaders_ ||
            (index > 0 && section.virtualAddress < sections_[index - 1].virtualAddress +
                                                       std::max(Span(sections_[index - 1]), 1u)))
            return Fail("section " + std::to_string(index + 1) + " overlaps the headers or the one before");
    }
    return true;
}

PeDataDirectory PeImage::Directory(uint32_t index) const
{
    return index < directories_.size() ? directories_[index] : PeDataDirectory{};
}

// Scans in table order and returns the first section whose range holds rva.
int PeImage::SectionHolding(uint32_t rva) const
{
    for (size_t index = 0; index < sections_.size(); ++index) {
        const PeSection& section = sections_[index];
        // Bytes the file holds past the virtual size count too: what the
        // system's own resource update writes can end there.
        if (rva >= section.virtualAddress && rva - section.virtualAddress < std::max(Span(section), section.rawSize))
            return int(index);
    }
    return -1;
}

bool PeImage::RvaToOffset(uint32_t rva, uint32_t size, size_t& offset) const
{
    const int index = SectionHolding(rva);
    if (index < 0)
        return false;
    const PeSection& section = sections_[size_t(index)];
    // Cannot wrap: SectionHolding only returns a section starting at or below rva.
    const uint32_t within = rva - section.virtualAddress;
    if (!Fits(within, size, section.rawSize))
        return false;  // bytes the file does not hold (zeros in memory) or past the section
    // For example, rva 0x2010 in a section at 0x2000 whose bytes start at file offset 0x600 maps
    // to 0x610.
    offset = size_t(section.rawPointer) + within;
    return true;
}

uint64_t PeImage::ContentEnd() const
{
    // Starts from the headers' size so that the headers are kept even when no section has file
    // bytes; the result is capped at the file size.
    uint64_t end = sizeOfHeaders_;
    for (const PeSection& section : sections_)
        if (section.rawSize != 0)
            end = std::max<uint64_t>(end, uint64_t(section.rawPointer) + section.rawSize);
    return std::min(end, fileSize_);
}

// Sums 16-bit little-endian words and folds the carry back in after each add. The position in the
// whole file is size_ + at, so the two words of the checksum field are skipped as if zero. An odd
// last byte counts as a word whose high byte is zero, which is why only the last piece may have an
// odd size.
void PeChecksum::Add(const char* bytes, size_t size)
{
    for (size_t at = 0; at < size; at += 2) {
        const uint64_t offset = size_ + at;
        if (offset == checksumOffset_ || offset == checksumOffset_ + 2)
            continue;
        uint32_t word = static_cast<unsigned char>(bytes[at]);
        if (at + 1 < size)
            word |= uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
        sum_ += word;
        // Keeps sum_ small: 0xFFFF + 0x0002 = 0x10001 folds to 0x0002.
        sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    }
    size_ += size;
}

uint32_t PeChecksum::Value() const
{
    // A final fold takes in any carry left by the last add, then the total byte count is added,
    // truncated to 32 bits.
    return uint32_t((sum_ & 0xFFFF) + (sum_ >> 16)) + uint32_t(size_);
}

}  // namespace haulmark::tool
