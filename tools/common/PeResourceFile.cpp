/*
 * Loads a PE program, lets its resources be replaced or added in memory, and writes the program
 * back with a rebuilt resource section. Load reads only the part of the file that ProgramExtent
 * finds the headers, sections and symbol table to need, parses it with PeImage, and reads the
 * resource tree into items_; Write edits items_ by type, id and language. Save calls Rebuild,
 * which asks Place where the section goes, builds it, copies the kept bytes, moves a COFF symbol
 * table lying beyond them, and has PatchHeaders fix counts, sizes, directories and checksum. The
 * file is then replaced by rename.
 */
#include "common/PeResourceFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LittleEndian.h"

namespace haulmark::tool {
namespace {

constexpr uint32_t kResourceCharacteristics = 0x40000040;  // initialized data, readable
// A COFF symbol record is 18 bytes; the string table follows the records and starts with its own
// 4-byte size.
constexpr size_t kSymbolSize = 18;

// Rounds up to a multiple of a power-of-two alignment: 0x1234 with 0x200 gives 0x1400.
uint64_t AlignUp(uint64_t value, uint32_t alignment) { return (value + alignment - 1) & ~uint64_t(alignment - 1); }

// Writes little-endian over bytes the string already holds; callers pass header offsets inside
// out.
void Put32(std::string& out, size_t at, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out[at + size_t(shift / 8)] = char((value >> shift) & 0xFF);
}

void Put16(std::string& out, size_t at, uint16_t value)
{
    out[at] = char(value & 0xFF);
    out[at + 1] = char(value >> 8);
}

// clear() resets a failure state left by an earlier read so that seekg can succeed; the result is
// false when the file ends before size bytes.
bool ReadAt(std::ifstream& in, uint64_t offset, size_t size, std::string& bytes)
{
    bytes.assign(size, '\0');
    in.clear();
    return in.seekg(std::streamoff(offset)) && in.read(&bytes[0], std::streamsize(size));
}

// How much of the file the reader needs: the headers, the sections' bytes and
// the COFF symbol table, not a payload appended after them, which can be
// large. The whole file when the headers make no sense: the parser then says
// why.
uint64_t ProgramExtent(std::ifstream& in, uint64_t fileSize)
{
    std::string head;
    // Only the first 64 KiB is searched for the headers; when they reach further, the checks below
    // fall back to the whole file.
    if (!ReadAt(in, 0, size_t(std::min<uint64_t>(fileSize, 1 << 16)), head) || head.size() < 0x40)
        return fileSize;
    const uint64_t fileHeader = uint64_t(LoadLe32(head, 0x3C)) + 4;
    if (fileHeader + 20 > head.size())
        return fileSize;
    const uint64_t optional = fileHeader + 20, table = optional + LoadLe16(head, size_t(fileHeader) + 16);
    const uint64_t sections = LoadLe16(head, size_t(fileHeader) + 2);
    // optional + 64 covers SizeOfHeaders at optional + 60, read next.
    if (optional + 64 > head.size() || table + sections * PeImage::kSectionHeaderSize > head.size())
        return fileSize;
    // Starts from SizeOfHeaders and extends to each section's raw end, pointer at +20 plus size at
    // +16.
    uint64_t extent = LoadLe32(head, size_t(optional) + 60);
    for (uint64_t index = 0; index < sections; ++index) {
        const size_t at = size_t(table + index * PeImage::kSectionHeaderSize);
        extent = std::max(extent, uint64_t(LoadLe32(head, at + 20)) + LoadLe32(head, at + 16));
    }
    const uint64_t symbols = LoadLe32(head, size_t(fileHeader) + 8);
    const uint64_t strings = symbols + uint64_t(LoadLe32(head, size_t(fileHeader) + 12)) * kSymbolSize;
    std::string stringsSize;
    // The string table's size includes its own 4 bytes, so a stored value below 4 still counts as
    // 4.
    if (symbols != 0 && strings + 4 <= fileSize && ReadAt(in, strings, 4, stringsSize))
        extent = std::max(extent, strings + std::max<uint32_t>(LoadLe32(stringsSize, 0), 4));
    return std::min(extent, fileSize);
}

}  // namespace

bool PeResourceFile::Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    struct stat info {};
    // stat supplies the size that ProgramExtent caps its result to.
    if (!in || ::stat(path.c_str(), &info) != 0)
        return Fail("cannot be read");
    // Bytes past the extent, such as an appended payload, are never read, and Rebuild writes
    // nothing after the new section but a moved symbol table.
    if (!ReadAt(in, 0, size_t(ProgramExtent(in, uint64_t(info.st_size))), bytes_))
        return Fail("cannot be read");
    if (!image_.Parse(bytes_))
        return Fail(image_.Error());
    std::string error;
    if (!ReadPeResourceTree(image_, bytes_, items_, error))
        return Fail(error);
    return true;
}

void PeResourceFile::Write(uint32_t type, uint32_t id, const std::string& data, uint32_t language)
{
    const PeResourceKey typeKey = PeResourceKey::Id(type), nameKey = PeResourceKey::Id(id);
    // A matching type, numeric name and language gets its data replaced; otherwise a new item is
    // appended, so repeating a Write overwrites rather than duplicates.
    for (PeResourceItem& item : items_)
        if (item.type == typeKey && item.name == nameKey && item.language == language) {
            item.data = data;
            return;
        }
    items_.push_back({typeKey, nameKey, language, 0, data});
}

// Reports a symbol and string table lying at or past keptEnd, which must be carried over. moves
// stays false when there is none, when it lies inside the kept bytes, or when the string table's
// size is missing or runs past bytes_.
PeResourceFile::SymbolTable PeResourceFile::FindSymbolTable(uint64_t keptEnd) const
{
    SymbolTable table;
    const uint64_t symbols = image_.SymbolTable();
    const uint64_t strings = symbols + uint64_t(image_.SymbolCount()) * kSymbolSize;
    if (symbols == 0 || symbols < keptEnd || strings + 4 > bytes_.size())
        return table;  // none, kept where it is, or damaged: then it is dropped with the rest
    // end includes the 4-byte size field itself, hence the lower bound strings + 4.
    const uint64_t end = strings + LoadLe32(bytes_, size_t(strings));
    if (end > bytes_.size() || end < strings + 4)
        return table;
    table = {symbols, end - symbols, true};
    return table;
}

// The resource section is rebuilt where it is when it is the last section in
// memory and in the file; otherwise a new one goes after all the others.
bool PeResourceFile::Place(Placement& placement)
{
    const std::vector<PeSection>& sections = image_.Sections();
    const PeDataDirectory directory = image_.Directory(PeImage::kResourceDirectory);
    // PatchHeaders writes entry 2 of the directory array, so the array must reach it.
    if (image_.DirectoryCount() <= PeImage::kResourceDirectory)
        return Fail("the program has no resource directory entry");
    const size_t last = sections.size() - 1;
    const PeSection& lastSection = sections[last];
    // The last table entry must also end last in the file: every other section with raw bytes ends
    // at or before its start, so growing it overwrites nothing.
    const bool lastInFile = std::all_of(sections.begin(), sections.end() - 1, [&](const PeSection& s) {
        return s.rawSize == 0 || uint64_t(s.rawPointer) + s.rawSize <= lastSection.rawPointer;
    });
    // Rebuilding in place needs the resource directory to start exactly at the last section, and
    // that section to hold raw bytes after the headers at a file pointer aligned to FileAlignment.
    if (directory.rva != 0 && directory.rva == lastSection.virtualAddress && lastInFile && lastSection.rawSize != 0 &&
        lastSection.rawPointer >= image_.SizeOfHeaders() && lastSection.rawPointer % image_.FileAlignment() == 0) {
        placement = {false, last, lastSection.virtualAddress, lastSection.rawPointer, lastSection.characteristics,
                     lastSection.rawSize};
        return true;
    }
    const size_t header = image_.SectionTableEnd();
    // The lowest raw pointer of any section with file bytes, or SizeOfHeaders when that is lower;
    // the new 40-byte header must end before it.
    const uint64_t firstRaw = std::accumulate(sections.begin(), sections.end(), uint64_t(image_.SizeOfHeaders()),
                                              [](uint64_t low, const PeSection& s) {
                                                  return s.rawSize ? std::min<uint64_t>(low, s.rawPointer) : low;
                                              });
    // The slot must also hold only zeros, so that nothing else in the header padding is
    // overwritten.
    if (header + PeImage::kSectionHeaderSize > firstRaw ||
        bytes_.find_first_not_of('\0', header) < header + PeImage::kSectionHeaderSize)
        return Fail("the headers have no room for another section");
    // The new section follows the last one in memory, its end rounded up: a last section at 0x5000
    // spanning 0x1234, with alignment 0x1000, puts it at 0x7000.
    const uint64_t address = AlignUp(uint64_t(lastSection.virtualAddress) +
                                         (lastSection.virtualSize ? lastSection.virtualSize : lastSection.rawSize),
                                     image_.SectionAlignment());
    // In the file it goes after all current content, rounded up to FileAlignment.
    const uint64_t raw = AlignUp(image_.ContentEnd(), image_.FileAlignment());
    if (address > UINT32_MAX || raw > UINT32_MAX)
        return Fail("the program has no room for another section");
    // The index is one past the last, the slot at SectionTableEnd, and the old raw size is 0
    // because no section's bytes are replaced.
    placement = {true, sections.size(), uint32_t(address), uint32_t(raw), kResourceCharacteristics, 0};
    return true;
}

void PeResourceFile::PatchHeaders(std::string& out, const Placement& placement, uint32_t sectionSize,
                                  uint32_t rawSize, uint64_t symbolOffset) const
{
    const PeHeaderOffsets& at = image_.Offsets();
    if (placement.added)
        Put16(out, at.fileHeader + 2, uint16_t(image_.Sections().size() + 1));
    // PointerToSymbolTable gets the kept or moved offset; when the table was dropped, its count is
    // zeroed as well.
    Put32(out, at.fileHeader + 8, uint32_t(symbolOffset));
    if (symbolOffset == 0)
        Put32(out, at.fileHeader + 12, 0);

    const size_t header = at.sectionTable + placement.index * PeImage::kSectionHeaderSize;
    if (placement.added) {
        out.replace(header, 8, std::string(".rsrc\0\0\0", 8));
        // Readers that look a resource section up by name must find the new one.
        for (size_t index = 0; index < image_.Sections().size(); ++index)
            if (image_.Sections()[index].name == ".rsrc")
                out.replace(at.sectionTable + index * PeImage::kSectionHeaderSize, 8, ".oldrsrc");
    }
    // VirtualSize is the exact built size; SizeOfRawData is that size rounded up to FileAlignment.
    Put32(out, header + 8, sectionSize);
    Put32(out, header + 12, placement.virtualAddress);
    Put32(out, header + 16, rawSize);
    Put32(out, header + 20, placement.rawPointer);
    Put32(out, header + 36, placement.characteristics);

    Put32(out, at.dataDirectories + PeImage::kResourceDirectory * 8, placement.virtualAddress);
    Put32(out, at.dataDirectories + PeImage::kResourceDirectory * 8 + 4, sectionSize);
    // The security directory entry is zeroed whenever the array reaches it.
    if (image_.DirectoryCount() > PeImage::kSecurityDirectory) {
        Put32(out, at.dataDirectories + PeImage::kSecurityDirectory * 8, 0);
        Put32(out, at.dataDirectories + PeImage::kSecurityDirectory * 8 + 4, 0);
    }

    // SizeOfInitializedData at optional + 8: the replaced section's old raw size is taken out
    // (floored at zero) and the new raw size added, capped at 32 bits.
    const uint32_t initialized = LoadLe32(out, at.optionalHeader + 8);
    const uint32_t kept = initialized >= placement.oldRawSize ? initialized - placement.oldRawSize : 0;
    Put32(out, at.optionalHeader + 8, uint32_t(std::min<uint64_t>(uint64_t(kept) + rawSize, UINT32_MAX)));
    // SizeOfImage at optional + 56 is the highest aligned end of any section, the rebuilt one
    // counted with its new size and the others with their span.
    uint64_t imageSize = AlignUp(uint64_t(placement.virtualAddress) + sectionSize, image_.SectionAlignment());
    for (size_t index = 0; index < image_.Sections().size(); ++index) {
        const PeSection& section = image_.Sections()[index];
        if (index != placement.index)
            imageSize = std::max(imageSize, AlignUp(uint64_t(section.virtualAddress) +
                                                        (section.virtualSize ? section.virtualSize : section.rawSize),
                                                    image_.SectionAlignment()));
    }
    Put32(out, at.optionalHeader + 56, uint32_t(imageSize));
    // A zero checksum stays zero. Otherwise it is summed over the finished bytes with its own
    // field taken as zero, so it must follow every other patch.
    if (image_.Checksum() != 0) {
        PeChecksum checksum(at.optionalHeader + 64);
        checksum.Add(out.data(), out.size());
        Put32(out, at.optionalHeader + 64, checksum.Value());
    }
}

std::string PeResourceFile::Rebuild()
{
    Placement placement;
    if (!Place(placement))
        return {};
    // The builder is given the address the section will load at.
    std::string section = BuildPeResourceSection(items_, placement.virtualAddress);
    const uint64_t rawSize = AlignUp(section.size(), image_.FileAlignment());
    // Both the aligned end in memory and the raw end in the file must stay within 32 bits, since
    // the headers store them as 32-bit values.
    if (section.empty() || uint64_t(placement.virtualAddress) + AlignUp(section.size(), image_.SectionAlignment()) >
                               UINT32_MAX || placement.rawPointer + rawSize > UINT32_MAX) {
        Fail("the resources do not fit in the program");
        return {};
    }
    // In place, everything from the old resource section's start onward is replaced; when a
    // section is added, all existing content is kept.
    const uint64_t keptEnd = placement.added ? image_.ContentEnd() : placement.rawPointer;
    const SymbolTable symbols = FindSymbolTable(keptEnd);
    std::string out = bytes_.substr(0, size_t(keptEnd));
    // Zero padding up to the aligned raw pointer of an added section; in place, keptEnd already
    // equals it.
    out.resize(placement.rawPointer, '\0');
    const uint32_t sectionSize = uint32_t(section.size());
    section.resize(size_t(rawSize), '\0');
    out += section;
    // A symbol table inside the kept bytes keeps its offset; one past them is either moved after
    // the new section below or dropped, leaving 0.
    uint64_t symbolOffset = image_.SymbolTable() < keptEnd ? image_.SymbolTable() : 0;
    if (symbols.moves) {
        symbolOffset = out.size();
        out.append(bytes_, size_t(symbols.offset), size_t(symbols.size));
    }
    PatchHeaders(out, placement, sectionSize, uint32_t(rawSize), symbolOffset);
    return out;
}

bool PeResourceFile::Save(const std::string& path)
{
    const std::string out = Rebuild();
    if (out.empty())
        return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Fail("cannot be read");
    // Written in full and synced before the rename: a crash leaves the old
    // program or the new one.
    const std::string work = path + ".stamping";
    // The work file gets the original's permission bits; fchmod sets them again because the umask
    // filters open's mode.
    const int descriptor = ::open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777);
    if (descriptor < 0)
        return Fail("cannot be written");
    size_t written = 0;
    // write may write less than asked or be interrupted. EINTR retries, and any other failure or a
    // zero write ends the loop and fails the size check below.
    while (written < out.size()) {
        const ssize_t wrote = ::write(descriptor, out.data() + written, out.size() - written);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        written += size_t(wrote);
    }
    const bool synced = written == out.size() && ::fchmod(descriptor, info.st_mode & 07777) == 0 &&
                        ::fsync(descriptor) == 0;
    // close runs even when an earlier step failed, and any failure removes the work file and
    // leaves the original untouched.
    if (::close(descriptor) != 0 || !synced || ::rename(work.c_str(), path.c_str()) != 0) {
        ::unlink(work.c_str());
        return Fail("cannot be written");
    }
    return true;
}

// Recomputes a nonzero header checksum of a file on disk in place, streaming it in 1 MiB pieces; a
// zero checksum is left as it is.
bool RefreshPeFileChecksum(const std::string& path)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    char header[0x40];
    if (!file.read(header, sizeof header))
        return false;
    // e_lfanew plus 4 signature bytes, 20 bytes of file header and 64 into the optional header,
    // the same offset for PE32 and PE32+.
    const uint64_t checksumOffset = uint64_t(LoadLe32(header + 0x3C)) + 4 + 20 + 64;
    char stored[4];
    if (!file.seekg(std::streamoff(checksumOffset)) || !file.read(stored, sizeof stored))
        return false;
    if (LoadLe32(stored) == 0)
        return true;
    file.seekg(0);
    PeChecksum checksum(checksumOffset);
    std::string chunk(1 << 20, '\0');  // even, so words never straddle two pieces
    // Also takes the last partial read, whose gcount is nonzero although read reported failure.
    while (file.read(&chunk[0], std::streamsize(chunk.size())) || file.gcount() > 0)
        checksum.Add(chunk.data(), size_t(file.gcount()));
    std::string value;
    AppendLe32(value, checksum.Value());
    // clear() drops the end-of-file state so that seekp and write can work.
    file.clear();
    return file.seekp(std::streamoff(checksumOffset)) && file.write(value.data(), 4) && file.flush();
}

}  // namespace haulmark::tool
