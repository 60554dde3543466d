#include "platform/ElfResources.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <unistd.h>

#include "platform/File.h"

// ELF structures are copied from the file as they are: little-endian files
// read on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a little-endian host is assumed");

namespace haulmark {

namespace {

// Reads exactly size bytes at offset; false beyond the end of the file.
using ReadAt = std::function<bool(uint64_t offset, uint64_t size, std::string& out)>;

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

struct Range {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool Overlaps(const Range& other) const { return begin < other.end && other.begin < end; }
};

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = SHT_NULL;
    uint64_t flags = 0;
    uint64_t addr = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint64_t addralign = 0;
    uint64_t entsize = 0;

    bool HasFileContent() const { return type != SHT_NOBITS && size > 0; }
    Range FileRange() const { return {offset, offset + size}; }
};

// What of an ELF file matters for placing the resource section, with every
// range checked to lie inside the file.
struct ElfLayout {
    bool is64 = true;
    uint64_t fileSize = 0;
    Range fileHeader;
    Range programHeaders;
    Range sectionHeaders;
    std::vector<Range> segments;
    std::vector<SectionHeader> sections;
    size_t namesIndex = SHN_UNDEF;  // the section-name table, if any
    std::string names;
    size_t resourceIndex = 0;  // 0: no resource section
};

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
               uint64_t expectedEntrySize, Range& range, std::string& raw)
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
    if (!read(0, sizeof(Ehdr), raw))
        return Failed(error, "the ELF header is cut short");
    Ehdr header;
    std::memcpy(&header, raw.data(), sizeof header);
    if (header.e_phnum == PN_XNUM || header.e_shstrndx == SHN_XINDEX || (header.e_shnum == 0 && header.e_shoff != 0))
        return Failed(error, "extended section numbering is not supported");
    layout.fileHeader = {0, std::max<uint64_t>(sizeof(Ehdr), header.e_ehsize)};
    if (layout.fileHeader.end > layout.fileSize)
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
        if (!read(table.offset, table.size, layout.names))
            return Failed(error, "the section-name table is damaged");
    }
    for (size_t i = 1; i < layout.sections.size() && !layout.resourceIndex; ++i)
        if (NameAt(layout.names, layout.sections[i].name) == kResourceSectionName)
            layout.resourceIndex = i;
    return true;
}

bool ParseLayout(uint64_t fileSize, const ReadAt& read, ElfLayout& layout, std::string* error)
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

ReadAt MemoryReader(const std::string& bytes)
{
    return [&bytes](uint64_t offset, uint64_t size, std::string& out) {
        if (!InBounds(offset, size, bytes.size()))
            return false;
        out.assign(bytes, offset, size);
        return true;
    };
}

ReadAt DescriptorReader(int fd, uint64_t fileSize)
{
    return [fd, fileSize](uint64_t offset, uint64_t size, std::string& out) {
        if (!InBounds(offset, size, fileSize))
            return false;
        out.resize(size);
        for (uint64_t done = 0; done < size;) {
            const ssize_t n = ::pread(fd, &out[done], size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<uint64_t>(n);
        }
        return true;
    };
}

// Where the ELF content ends; whatever follows is an appended overlay. Sections
// marked in skip, and the section header table when skipHeaderTable, are
// left out (they are about to be written anew).
uint64_t ContentEnd(const ElfLayout& layout, const std::vector<bool>& skip, bool skipHeaderTable)
{
    uint64_t end = std::max(layout.fileHeader.end, layout.programHeaders.end);
    if (!skipHeaderTable)
        end = std::max(end, layout.sectionHeaders.end);
    for (const Range& segment : layout.segments)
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
    const Range range = layout.sections[index].FileRange();
    std::vector<Range> others = {layout.fileHeader, layout.programHeaders, layout.sectionHeaders};
    others.insert(others.end(), layout.segments.begin(), layout.segments.end());
    for (size_t i = 1; i < layout.sections.size(); ++i)
        if (i != index && layout.sections[i].HasFileContent())
            others.push_back(layout.sections[i].FileRange());
    for (const Range& other : others)
        if (range.Overlaps(other))
            return true;
    return false;
}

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

uint32_t AddName(std::string& names, const std::string& name)
{
    const auto offset = static_cast<uint32_t>(names.size());
    names += name;
    names += '\0';
    return offset;
}

void PadTo(std::string& bytes, size_t alignment)
{
    bytes.resize((bytes.size() + alignment - 1) / alignment * alignment, '\0');
}

template <typename Ehdr, typename Shdr>
bool WriteSectionHeaders(std::string& file, const std::vector<SectionHeader>& sections, size_t namesIndex)
{
    PadTo(file, alignof(Shdr));
    Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (!Narrow(file.size(), header.e_shoff))
        return false;
    header.e_shentsize = sizeof(Shdr);
    header.e_shnum = static_cast<uint16_t>(sections.size());
    header.e_shstrndx = static_cast<uint16_t>(namesIndex);
    for (const SectionHeader& section : sections)
        if (!EncodeSection<Shdr>(section, file))
            return false;
    std::memcpy(file.data(), &header, sizeof header);
    return true;
}

// Appends the section (and a new name table when needed) and a new section
// header table after the content that stays.
bool Relayout(const std::string& elf, const ElfLayout& layout, const std::string& section, std::string& result,
              std::string* error)
{
    std::vector<SectionHeader> sections = layout.sections;
    std::vector<bool> moved(sections.size(), false);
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
    if (resourceIndex) {
        moved[resourceIndex] = true;
    } else {
        SectionHeader resource;
        resource.type = SHT_PROGBITS;
        resource.addralign = 4;
        resource.name = AddName(names, kResourceSectionName);
        resourceIndex = sections.size();
        sections.push_back(resource);
    }
    const bool namesChanged = names != layout.names;
    if (namesChanged && layout.namesIndex != SHN_UNDEF)
        moved[layout.namesIndex] = true;
    if (sections.size() >= SHN_LORESERVE)
        return Failed(error, "the file has too many sections");

    result.assign(elf, 0, ContentEnd(layout, moved, true));
    // The names first: the resource section stays last before the header
    // table, so that the next update can drop both without leaving a gap.
    if (namesChanged) {
        sections[namesIndex].offset = result.size();
        sections[namesIndex].size = names.size();
        result += names;
    }
    PadTo(result, 8);
    sections[resourceIndex].offset = result.size();
    sections[resourceIndex].size = section.size();
    result += section;
    const bool written = layout.is64 ? WriteSectionHeaders<Elf64_Ehdr, Elf64_Shdr>(result, sections, namesIndex)
                                     : WriteSectionHeaders<Elf32_Ehdr, Elf32_Shdr>(result, sections, namesIndex);
    if (!written)
        return Failed(error, "the file would grow beyond what 32-bit ELF can address");
    return true;
}

std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes a temporary file beside path and renames it over path, so that a
// failure at any point leaves the old file whole.
bool ReplaceFileContents(const std::string& path, const std::string& bytes, const struct stat& original,
                         std::string& error)
{
    const size_t slash = path.rfind('/');  // path is absolute
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    std::string temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText("cannot create a temporary file in " + folder);
        return false;
    }
    // The owner first: changing it clears set-id bits, which fchmod restores.
    if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
        // Only root may give a file away; otherwise it stays ours.
    }
    bool ok = WriteAllTo(fd, bytes.data(), bytes.size()) && ::fchmod(fd, original.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = ErrnoText("cannot write " + path);
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool SameFileState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

bool ReadElfResourceSection(const std::string& path, std::string& section, bool& present)
{
    section.clear();
    present = false;
    struct stat info;
    // Opening a FIFO for reading would block.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    File file;
    if (!file.Open(path, File::Mode::ReadOnly))
        return false;
    const int64_t size = file.Size();
    if (size < 0)
        return false;
    const ReadAt read = DescriptorReader(file.Descriptor(), static_cast<uint64_t>(size));
    ElfLayout layout;
    if (!ParseLayout(static_cast<uint64_t>(size), read, layout, nullptr))
        return false;
    if (!layout.resourceIndex)
        return true;
    const SectionHeader& header = layout.sections[layout.resourceIndex];
    present = true;
    // A section without file content reads as empty, which parses as damaged.
    return !header.HasFileContent() || read(header.offset, header.size, section);
}

bool ReplaceElfResourceSection(const std::string& elf, const std::string& section, std::string& result,
                               std::string* error)
{
    result.clear();
    ElfLayout layout;
    if (!ParseLayout(elf.size(), MemoryReader(elf), layout, error) || !CheckResourceSectionKind(layout, error))
        return false;
    if (layout.resourceIndex) {
        const SectionHeader& old = layout.sections[layout.resourceIndex];
        if (old.size == section.size() && !SharesBytes(layout, layout.resourceIndex)) {
            result.assign(elf, 0, ContentEnd(layout, {}, false));
            result.replace(old.offset, old.size, section);
            return true;
        }
    }
    return Relayout(elf, layout, section, result, error);
}

bool ResourceImage::LoadOwnModule() { return LoadFile("/proc/self/exe"); }

bool ResourceImage::LoadFile(const std::string& path)
{
    loaded_ = false;
    entries_.clear();
    std::string section;
    bool present = false;
    if (!ReadElfResourceSection(path, section, present))
        return false;
    // A damaged section leaves entries_ empty: no resources.
    if (present)
        ParseResourceSection(section, entries_);
    loaded_ = true;
    return true;
}

bool ResourceImage::Find(uint32_t type, uint32_t id, std::string& data) const
{
    const ResourceEntry* entry = FindResourceEntry(entries_, type, id);
    if (!entry)
        return false;
    data = entry->data;
    return true;
}

bool ResourceUpdate::Fail(const std::string& error)
{
    error_ = error;
    return false;
}

bool ResourceUpdate::Begin(const std::string& path)
{
    Discard();
    error_.clear();
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return Fail(ErrnoText("cannot find " + path));
    const std::string target = resolved;
    std::free(resolved);

    File file;
    if (::stat(target.c_str(), &original_) != 0 || !S_ISREG(original_.st_mode))
        return Fail(path + " is not a regular file");
    if (!file.Open(target, File::Mode::ReadOnly) || ::fstat(file.Descriptor(), &original_) != 0)
        return Fail(ErrnoText("cannot open " + path));
    std::string bytes(static_cast<size_t>(original_.st_size), '\0');
    if (!file.ReadExact(bytes.data(), bytes.size()))
        return Fail(ErrnoText("cannot read " + path));

    ElfLayout layout;
    std::string why;
    if (!ParseLayout(bytes.size(), MemoryReader(bytes), layout, &why) || !CheckResourceSectionKind(layout, &why))
        return Fail(path + ": " + why);
    std::vector<ResourceEntry> entries;
    if (layout.resourceIndex) {
        const SectionHeader& header = layout.sections[layout.resourceIndex];
        const std::string section = header.HasFileContent() ? bytes.substr(header.offset, header.size) : "";
        if (!ParseResourceSection(section, entries))
            return Fail(path + ": the resource section is damaged");
    }
    path_ = target;
    bytes_ = std::move(bytes);
    entries_ = std::move(entries);
    open_ = true;
    return true;
}

bool ResourceUpdate::Write(uint32_t type, uint32_t id, const std::string& data, uint32_t language)
{
    if (!open_ || data.size() > std::numeric_limits<uint32_t>::max())
        return false;
    for (ResourceEntry& entry : entries_) {
        if (entry.type == type && entry.id == id && entry.language == language) {
            entry.data = data;
            return true;
        }
    }
    entries_.push_back({type, id, language, data});
    return true;
}

bool ResourceUpdate::Commit()
{
    if (!open_)
        return Fail("no update is open");
    error_.clear();
    const bool written = WriteOut();
    Discard();
    return written;
}

bool ResourceUpdate::WriteOut()
{
    const std::string section = SerializeResourceSection(entries_);
    if (section.empty())
        return Fail("the resources are too large");
    std::string updated, why;
    if (!ReplaceElfResourceSection(bytes_, section, updated, &why))
        return Fail(path_ + ": " + why);
    struct stat now;
    if (::stat(path_.c_str(), &now) != 0 || !SameFileState(now, original_))
        return Fail(path_ + " changed since the update began");
    return ReplaceFileContents(path_, updated, original_, error_);
}

void ResourceUpdate::Discard()
{
    open_ = false;
    path_.clear();
    std::string().swap(bytes_);
    entries_.clear();
}

}  // namespace haulmark
