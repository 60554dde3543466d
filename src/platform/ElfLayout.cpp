#include "platform/ElfLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <limits>
#include <unistd.h>

// ELF structures are copied from the file as they are: little-endian files
// read on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a little-endian host is assumed");

namespace haulmark {

namespace {

bool Failed(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

bool InBounds(uint64_t offset, uint64_t size, uint64_t limit)
{
    return offset <= limit && size <= limit - offset;
}

template <typename Shdr>
SectionHeader DecodeSection(const char* raw)
{
    Shdr s;
    std::memcpy(&s, raw, sizeof s);
    return {s.sh_name, s.sh_type, s.sh_flags, s.sh_addr, s.sh_offset, s.sh_size,
            s.sh_link, s.sh_info, s.sh_addralign, s.sh_entsize};
}

template <typename Field>
bool Narrow(uint64_t value, Field& field)
{
    if (value > std::numeric_limits<Field>::max())
        return false;
    field = static_cast<Field>(value);
    return true;
}

template <typename Shdr>
bool EncodeSection(const SectionHeader& h, std::string& out)
{
    Shdr s{};
    s.sh_name = h.name;
    s.sh_type = h.type;
    s.sh_link = h.link;
    s.sh_info = h.info;
    // Only ELF32 can fail here: a new offset beyond 4 GiB.
    if (!Narrow(h.flags, s.sh_flags) || !Narrow(h.addr, s.sh_addr) || !Narrow(h.offset, s.sh_offset) ||
        !Narrow(h.size, s.sh_size) || !Narrow(h.addralign, s.sh_addralign) || !Narrow(h.entsize, s.sh_entsize))
        return false;
    out.append(reinterpret_cast<const char*>(&s), sizeof s);
    return true;
}

// Reads a table of count entries; entrySize must be what this class uses.
bool ReadTable(const ReadAt& read, uint64_t fileSize, uint64_t offset, uint64_t count, uint64_t entrySize,
               uint64_t expectedEntrySize, ByteRange& range, std::string& raw)
{
    if (count == 0)
        return true;
    const uint64_t size = count * entrySize;  // both 16-bit: no overflow
    if (entrySize != expectedEntrySize || !InBounds(offset, size, fileSize) || !read(offset, size, raw))
        return false;
    range = {offset, offset + size};
    return true;
}

std::string NameAt(const std::string& names, uint32_t offset)
{
    if (offset >= names.size())
        return {};
    const size_t end = names.find('\0', offset);
    if (end == std::string::npos)
        return {};
    return names.substr(offset, end - offset);
}

template <typename Ehdr, typename Phdr, typename Shdr>
bool ParseLayoutOf(const ReadAt& read, ElfLayout& layout, std::string* error)
{
    std::string raw;
    if (!read(0, sizeof(Ehdr), layout.fileHeader))
        return Failed(error, "the ELF header is cut short");
    Ehdr header;
    std::memcpy(&header, layout.fileHeader.data(), sizeof header);
    if (header.e_phnum == PN_XNUM || header.e_shstrndx == SHN_XINDEX || (header.e_shnum == 0 && header.e_shoff != 0))
        return Failed(error, "extended section numbering is not supported");
    layout.fileHeaderRange = {0, std::max<uint64_t>(sizeof(Ehdr), header.e_ehsize)};
    if (layout.fileHeaderRange.end > layout.fileSize)
        return Failed(error, "the ELF header is cut short");

    if (!ReadTable(read, layout.fileSize, header.e_phoff, header.e_phnum, header.e_phentsize, sizeof(Phdr),
                   layout.programHeaders, raw))
        return Failed(error, "the program header table is damaged");
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        Phdr segment;
        std::memcpy(&segment, raw.data() + i * sizeof(Phdr), sizeof segment);
        if (!InBounds(segment.p_offset, segment.p_filesz, layout.fileSize))
            return Failed(error, "a segment lies beyond the end of the file");
        if (segment.p_filesz > 0)
            layout.segments.push_back({segment.p_offset, segment.p_offset + segment.p_filesz});
    }

    if (!ReadTable(read, layout.fileSize, header.e_shoff, header.e_shnum, header.e_shentsize, sizeof(Shdr),
                   layout.sectionHeaders, raw))
        return Failed(error, "the section header table is damaged");
    for (uint64_t i = 0; i < header.e_shnum; ++i) {
        layout.sections.push_back(DecodeSection<Shdr>(raw.data() + i * sizeof(Shdr)));
        const SectionHeader& section = layout.sections.back();
        // Entry 0 is the null section; its fields only matter for extended numbering.
        if (i > 0 && section.HasFileContent() && !InBounds(section.offset, section.size, layout.fileSize))
            return Failed(error, "a section lies beyond the end of the file");
    }

    layout.namesIndex = header.e_shstrndx;
    if (layout.namesIndex != SHN_UNDEF) {
        if (layout.namesIndex >= layout.sections.size() || layout.sections[layout.namesIndex].type != SHT_STRTAB)
            return Failed(error, "the section-name table is damaged");
        const SectionHeader& table = layout.sections[layout.namesIndex];
        if (table.size > kMaxSectionNamesSize)
            return Failed(error, "the section-name table is too large");
        if (!read(table.offset, table.size, layout.names))
            return Failed(error, "the section-name table is damaged");
    }
    for (size_t i = 1; i < layout.sections.size() && !layout.resourceIndex; ++i)
        if (NameAt(layout.names, layout.sections[i].name) == kResourceSectionName)
            layout.resourceIndex = i;
    return true;
}

// Where the ELF content ends, leaving out the sections marked in skip and,
// with skipHeaderTable, the section header table (about to be written anew).
uint64_t ContentEndWithout(const ElfLayout& layout, const std::vector<bool>& skip, bool skipHeaderTable)
{
    uint64_t end = std::max(layout.fileHeaderRange.end, layout.programHeaders.end);
    if (!skipHeaderTable)
        end = std::max(end, layout.sectionHeaders.end);
    for (const ByteRange& segment : layout.segments)
        end = std::max(end, segment.end);
    for (size_t i = 1; i < layout.sections.size(); ++i)
        if (layout.sections[i].HasFileContent() && !(i < skip.size() && skip[i]))
            end = std::max(end, layout.sections[i].FileRange().end);
    return end;
}

// Whether the bytes of section index are shared with anything else, which
// writing them in place would overwrite.
bool SharesBytes(const ElfLayout& layout, size_t index)
{
    const ByteRange range = layout.sections[index].FileRange();
    std::vector<ByteRange> others = {layout.fileHeaderRange, layout.programHeaders, layout.sectionHeaders};
    others.insert(others.end(), layout.segments.begin(), layout.segments.end());
    for (size_t i = 1; i < layout.sections.size(); ++i)
        if (i != index && layout.sections[i].HasFileContent())
            others.push_back(layout.sections[i].FileRange());
    for (const ByteRange& other : others)
        if (range.Overlaps(other))
            return true;
    return false;
}

uint32_t AddName(std::string& names, const std::string& name)
{
    const auto offset = static_cast<uint32_t>(names.size());
    names += name;
    names += '\0';
    return offset;
}

// Whether a name can be appended to the table without renaming a section:
// it starts with the empty name and ends with a zero byte, and every
// section's name lies inside it. Appending to any other table would give
// the new name to sections whose names read as empty (offset 0 of an empty
// table, or an offset at or past its end) or lengthen an unterminated one.
bool NamesCanGrow(const std::string& names, const std::vector<SectionHeader>& sections)
{
    if (names.empty() || names.front() != '\0' || names.back() != '\0')
        return false;
    for (const SectionHeader& section : sections)
        if (section.name >= names.size())
            return false;
    return true;
}

// A new table holding each section's name as readers saw it; sections whose
// names read as empty get the empty name at offset 0.
std::string RebuildNames(const std::string& names, std::vector<SectionHeader>& sections)
{
    std::string rebuilt(1, '\0');
    for (SectionHeader& section : sections) {
        const std::string name = NameAt(names, section.name);
        section.name = name.empty() ? 0 : AddName(rebuilt, name);
    }
    return rebuilt;
}

// Bytes appended at a file offset, padded by file offset.
class Tail {
public:
    explicit Tail(uint64_t start) : start_(start) {}
    uint64_t Offset() const { return start_ + bytes_.size(); }
    void PadTo(uint64_t alignment) { bytes_.resize((Offset() + alignment - 1) / alignment * alignment - start_, '\0'); }
    void Append(const std::string& bytes) { bytes_ += bytes; }
    std::string& Bytes() { return bytes_; }

private:
    uint64_t start_;
    std::string bytes_;
};

template <typename Ehdr, typename Shdr>
bool AppendSectionTable(const ElfLayout& layout, Tail& tail, const std::vector<SectionHeader>& sections,
                        size_t namesIndex, std::string& newHeader)
{
    tail.PadTo(alignof(Shdr));
    Ehdr header;
    std::memcpy(&header, layout.fileHeader.data(), sizeof header);
    if (!Narrow(tail.Offset(), header.e_shoff))
        return false;
    header.e_shentsize = sizeof(Shdr);
    header.e_shnum = static_cast<uint16_t>(sections.size());
    header.e_shstrndx = static_cast<uint16_t>(namesIndex);
    for (const SectionHeader& section : sections)
        if (!EncodeSection<Shdr>(section, tail.Bytes()))
            return false;
    newHeader.assign(reinterpret_cast<const char*>(&header), sizeof header);
    return true;
}

// Appends the section (and a new name table when needed) and a new section
// header table at start.
bool AppendSection(const ElfLayout& layout, const std::string& section, uint64_t start, ElfEdit& edit,
                   std::string* error)
{
    std::vector<SectionHeader> sections = layout.sections;
    std::string names = layout.names;
    size_t namesIndex = layout.namesIndex;
    size_t resourceIndex = layout.resourceIndex;
    if (sections.empty())
        sections.emplace_back();  // every table starts with the null section
    if (namesIndex == SHN_UNDEF) {
        names.assign(1, '\0');
        for (SectionHeader& other : sections)
            other.name = 0;  // without a name table their names were unknowable
        SectionHeader table;
        table.type = SHT_STRTAB;
        table.addralign = 1;
        table.name = AddName(names, ".shstrtab");
        namesIndex = sections.size();
        sections.push_back(table);
    }
    if (!resourceIndex) {
        if (!NamesCanGrow(names, sections))
            names = RebuildNames(names, sections);
        SectionHeader resource;
        resource.type = SHT_PROGBITS;
        resource.addralign = 4;
        resource.name = AddName(names, kResourceSectionName);
        resourceIndex = sections.size();
        sections.push_back(resource);
    }
    if (sections.size() >= SHN_LORESERVE)
        return Failed(error, "the file has too many sections");

    Tail tail(start);
    // The names first: the resource section stays last before the header
    // table, so that the next rewrite can drop both without leaving a gap.
    if (names != layout.names) {
        sections[namesIndex].offset = tail.Offset();
        sections[namesIndex].size = names.size();
        tail.Append(names);
    }
    tail.PadTo(8);
    sections[resourceIndex].offset = tail.Offset();
    sections[resourceIndex].size = section.size();
    tail.Append(section);
    const bool placed =
        layout.is64 ? AppendSectionTable<Elf64_Ehdr, Elf64_Shdr>(layout, tail, sections, namesIndex, edit.header.bytes)
                    : AppendSectionTable<Elf32_Ehdr, Elf32_Shdr>(layout, tail, sections, namesIndex, edit.header.bytes);
    if (!placed)
        return Failed(error, "the file would grow beyond what 32-bit ELF can address");
    edit.header.offset = 0;
    edit.body.offset = start;
    edit.body.bytes = std::move(tail.Bytes());
    return true;
}

// The sections whose old bytes a rewrite leaves behind: the resource section
// and a name table that is about to grow.
std::vector<bool> MovedSections(const ElfLayout& layout)
{
    std::vector<bool> moved(layout.sections.size(), false);
    if (layout.resourceIndex)
        moved[layout.resourceIndex] = true;
    else if (layout.namesIndex != SHN_UNDEF)
        moved[layout.namesIndex] = true;  // the new section's name is added to it
    return moved;
}

}  // namespace

bool CheckResourceSectionKind(const ElfLayout& layout, std::string* error)
{
    if (!layout.resourceIndex)
        return true;
    const SectionHeader& section = layout.sections[layout.resourceIndex];
    // A loaded or special section cannot be moved without breaking the program.
    if (section.type != SHT_PROGBITS || (section.flags & SHF_ALLOC))
        return Failed(error, "the file's .rsrc section is not a plain data section");
    return true;
}

bool SectionHeader::HasFileContent() const { return type != SHT_NOBITS && size > 0; }

uint64_t ElfLayout::ContentEnd() const { return ContentEndWithout(*this, {}, false); }

ReadAt DescriptorReader(int fd, uint64_t fileSize, int* readError)
{
    return [fd, fileSize, readError](uint64_t offset, uint64_t size, std::string& out) {
        if (!InBounds(offset, size, fileSize))
            return false;
        out.resize(size);
        for (uint64_t done = 0; done < size;) {
            const ssize_t n = ::pread(fd, &out[done], size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (readError)
                    *readError = n < 0 ? errno : EIO;  // 0: the file shrank under us
                return false;
            }
            done += static_cast<uint64_t>(n);
        }
        return true;
    };
}

bool ParseElfLayout(uint64_t fileSize, const ReadAt& read, ElfLayout& layout, std::string* error)
{
    layout = ElfLayout{};
    layout.fileSize = fileSize;
    std::string ident;
    if (!read(0, EI_NIDENT, ident) || std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0)
        return Failed(error, "not an ELF file");
    if (ident[EI_DATA] != ELFDATA2LSB)
        return Failed(error, "not a little-endian ELF file");
    if (ident[EI_CLASS] == ELFCLASS64)
        return ParseLayoutOf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(read, layout, error);
    if (ident[EI_CLASS] == ELFCLASS32) {
        layout.is64 = false;
        return ParseLayoutOf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(read, layout, error);
    }
    return Failed(error, "unknown ELF class");
}

bool ReadResourceSectionOf(const ElfLayout& layout, const ReadAt& read, std::string& section, std::string* error)
{
    section.clear();
    if (!layout.resourceIndex)
        return true;
    const SectionHeader& header = layout.sections[layout.resourceIndex];
    if (header.size > kMaxResourceSectionSize)
        return Failed(error, "the resource section is too large");
    // A section without file content reads as empty, which parses as damaged.
    if (header.HasFileContent() && !read(header.offset, header.size, section))
        return Failed(error, "the resource section cannot be read");
    return true;
}

bool PlanRewrite(const ElfLayout& layout, const std::string& section, ElfEdit& edit, std::string* error)
{
    edit = ElfEdit{};
    if (!CheckResourceSectionKind(layout, error))
        return false;
    if (layout.resourceIndex) {
        const SectionHeader& old = layout.sections[layout.resourceIndex];
        if (old.size == section.size() && !SharesBytes(layout, layout.resourceIndex)) {
            edit.keptSize = layout.ContentEnd();
            edit.body = {old.offset, section};
            return true;
        }
    }
    edit.keptSize = ContentEndWithout(layout, MovedSections(layout), true);
    return AppendSection(layout, section, edit.keptSize, edit, error);
}

bool PlanAppend(const ElfLayout& layout, const std::string& section, ElfEdit& edit, std::string* error)
{
    edit = ElfEdit{};
    if (!CheckResourceSectionKind(layout, error))
        return false;
    edit.keptSize = layout.fileSize;
    return AppendSection(layout, section, layout.fileSize, edit, error);
}

}  // namespace haulmark
