/*
 * Reads a program's resource tree into a flat list of items, and lays out a new resource section
 * from such a list. TreeReader walks the type, name and language directories from the root. It
 * checks every offset against the resource section and every data span against the image's
 * sections. It fills one PeResourceItem path as it descends and copies it out at each data entry.
 * BuildPeResourceSection groups items into nested maps ordered by PeResourceKey::operator<, so
 * every written directory comes out sorted; SectionBuilder sizes each area first, then fills a
 * zeroed buffer in one pass.
 */
#include "common/PeResourceTree.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "platform/LittleEndian.h"

namespace haulmark::tool {
namespace {

constexpr size_t kDirectoryHeaderSize = 16;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr int kLevels = 3;  // type, name, language
// Far beyond any real program; they bound what a hostile tree can make us hold.
constexpr size_t kMaxItems = 65535;  // so that no directory passes 16-bit counts
constexpr uint64_t kMaxDataBytes = uint64_t(1) << 30;

// A name's code unit, as the system's look-up compares it: ASCII letters fold
// to upper case.
uint16_t FoldedUnit(const std::string& name, size_t index)
{
    // The name holds UTF-16LE bytes, so unit index sits at byte index * 2; only a to z fold, e.g.
    // 'b' (0x62) becomes 'B' (0x42), and other units compare unchanged.
    const uint16_t unit = LoadLe16(name, index * 2);
    return unit >= 'a' && unit <= 'z' ? uint16_t(unit - 'a' + 'A') : unit;
}

// Reads the tree below the root at rootOffset, whose structures all lie in
// the region [rootOffset, rootOffset + regionSize) of the file.
class TreeReader {
public:
    TreeReader(const PeImage& image, const std::string& bytes, size_t rootOffset, size_t regionSize)
        : image_(image), bytes_(bytes), root_(rootOffset), regionSize_(regionSize)
    {
    }

    bool Read(std::vector<PeResourceItem>& items)
    {
        PeResourceItem path;
        return ReadDirectory(0, 0, path, items);
    }
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& error)
    {
        error_ = "the resource tree " + error;
        return false;
    }
    // The size is compared with what is left after offset rather than summed with it, so no sum
    // can overflow; e.g. with regionSize_ 100, offset 96 and size 8 fail because only 4 bytes
    // remain.
    bool InRegion(uint64_t offset, uint64_t size) const { return offset <= regionSize_ && size <= regionSize_ - offset; }

    // The depth is bounded by kLevels: the recursion goes no deeper.
    bool ReadDirectory(uint32_t offset, int level, PeResourceItem& path, std::vector<PeResourceItem>& items)
    {
        if (!InRegion(offset, kDirectoryHeaderSize))
            return Fail("has a directory outside its section");
        // Each directory offset is accepted once, so a tree that points back into itself fails
        // instead of looping or yielding the same items again.
        if (!visited_.insert(offset).second)
            return Fail("reaches one directory twice");
        const size_t at = root_ + offset;
        // Named plus id entries, at most 2 * 65535, so count * 8 cannot overflow.
        const size_t count = size_t(LoadLe16(bytes_, at + 12)) + LoadLe16(bytes_, at + 14);
        if (!InRegion(uint64_t(offset) + kDirectoryHeaderSize, count * kDirectoryEntrySize))
            return Fail("has a directory whose entries run outside its section");
        for (size_t index = 0; index < count; ++index) {
            const size_t entry = at + kDirectoryHeaderSize + index * kDirectoryEntrySize;
            if (!ReadKey(LoadLe32(bytes_, entry), level, path))
                return false;
            const uint32_t target = LoadLe32(bytes_, entry + 4);
            const bool isDirectory = (target & kHighBit) != 0;
            // Entries at the type and name levels must point to directories (high bit set), and
            // entries at the language level must point to data entries.
            if (isDirectory != (level + 1 < kLevels))
                return Fail(isDirectory ? "is deeper than type, name and language" : "has data above the language level");
            // path is shared by all siblings: ReadKey overwrites this level's key before each
            // descent, so the item copied at a leaf carries the current type, name and language.
            if (isDirectory ? !ReadDirectory(target & ~kHighBit, level + 1, path, items) : !ReadData(target, path, items))
                return false;
        }
        return true;
    }

    bool ReadKey(uint32_t raw, int level, PeResourceItem& path)
    {
        if (level == 2) {
            if (raw & kHighBit)
                return Fail("has a language given by name");
            path.language = raw;
            return true;
        }
        PeResourceKey& key = level == 0 ? path.type : path.name;
        key = PeResourceKey::Id(raw);
        // An id key must fit 16 bits; a named key's offset leads to a 16-bit unit count followed
        // by that many UTF-16 units, and both must lie in the region.
        if (!(raw & kHighBit))
            return raw <= 0xFFFF || Fail("has an id above 65535");
        const uint32_t offset = raw & ~kHighBit;
        if (!InRegion(offset, 2) || !InRegion(uint64_t(offset) + 2, uint64_t(LoadLe16(bytes_, root_ + offset)) * 2))
            return Fail("has a name outside its section");
        key.named = true;
        // Id(raw) stored the raw offset with its high bit; clearing it keeps that offset out of
        // the key.
        key.id = 0;
        key.name = bytes_.substr(root_ + offset + 2, size_t(LoadLe16(bytes_, root_ + offset)) * 2);
        return true;
    }

    bool ReadData(uint32_t offset, const PeResourceItem& path, std::vector<PeResourceItem>& items)
    {
        if (!InRegion(offset, kDataEntrySize))
            return Fail("has a data entry outside its section");
        const size_t at = root_ + offset;
        const uint32_t rva = LoadLe32(bytes_, at), size = LoadLe32(bytes_, at + 4);
        size_t dataOffset = 0;
        // A zero-size item needs no location, so it reads as empty data whatever its rva.
        if (size != 0 && !image_.RvaToOffset(rva, size, dataOffset))
            return Fail("has data outside the file's sections");
        // The running total is checked before the copy, so a tree can never make more than 65535
        // items or more than 1 GiB of copied data.
        dataBytes_ += size;
        if (items.size() >= kMaxItems || dataBytes_ > kMaxDataBytes)
            return Fail("holds more items or data than a program can");
        PeResourceItem item = path;
        item.codePage = LoadLe32(bytes_, at + 8);
        item.data = size ? bytes_.substr(dataOffset, size) : std::string();
        items.push_back(std::move(item));
        return true;
    }

    const PeImage& image_;
    const std::string& bytes_;
    size_t root_;
    size_t regionSize_;
    std::set<uint32_t> visited_;
    uint64_t dataBytes_ = 0;
    std::string error_;
};

using LanguageMap = std::map<uint32_t, const PeResourceItem*>;
using NameMap = std::map<PeResourceKey, LanguageMap>;
using TypeMap = std::map<PeResourceKey, NameMap>;

// Lays the section out as the linkers do: every directory table, then the
// data entries, then the names, then the data, each item 8-aligned.
class SectionBuilder {
public:
    SectionBuilder(const TypeMap& tree, uint32_t sectionRva) : tree_(tree), rva_(sectionRva) {}

    std::string Build()
    {
        // Sizes the directories first: the root, one per type and one per name, each 16 bytes plus
        // 8 per entry. One type, one name and two languages give 24 + 24 + 32 = 80 bytes, so the
        // data entries start at 80 and the names at 80 + 2 * 16 = 112.
        uint64_t directories = DirectorySize(tree_.size());
        size_t dataEntries = 0;
        for (const auto& [type, names] : tree_) {
            directories += DirectorySize(names.size());
            for (const auto& [name, languages] : names) {
                directories += DirectorySize(languages.size());
                dataEntries += languages.size();
            }
        }
        dataEntryStart_ = directories;
        nameStart_ = dataEntryStart_ + uint64_t(dataEntries) * kDataEntrySize;
        uint64_t names = 0;
        ForEachName([&](const PeResourceKey& key) { names += 2 + key.name.size(); });
        // Names are packed with no padding between them; only the end of the name area is rounded
        // up to 8 before the data.
        dataStart_ = AlignUp8(nameStart_ + names);
        uint64_t data = 0;
        for (const auto& [type, nameMap] : tree_)
            for (const auto& [name, languages] : nameMap)
                for (const auto& [language, item] : languages)
                    data = AlignUp8(data + item->data.size());
        // Every data entry stores a 32-bit RVA, so a section reaching past it returns empty
        // instead.
        if (uint64_t(rva_) + dataStart_ + data > UINT32_MAX)
            return {};
        // Zero-filled, so padding and the directory header fields that WriteTree never writes stay
        // zero.
        out_.assign(size_t(dataStart_ + data), '\0');
        WriteTree();
        return out_;
    }

private:
    static uint64_t DirectorySize(size_t entries) { return kDirectoryHeaderSize + entries * kDirectoryEntrySize; }
    static bool IsNamed(const PeResourceKey& key) { return key.named; }
    // With these overloads PutDirectoryHeader counts named entries for the key maps and the
    // language map alike.
    static bool IsNamed(uint32_t) { return false; }  // a language
    static uint64_t AlignUp8(uint64_t value) { return (value + 7) & ~uint64_t(7); }

    template <class Visit>
    void ForEachName(Visit visit) const
    {
        for (const auto& [type, names] : tree_) {
            if (type.named)
                visit(type);
            for (const auto& [name, languages] : names)
                if (name.named)
                    visit(name);
        }
    }

    void Put32(uint64_t at, uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out_[size_t(at) + size_t(shift / 8)] = char((value >> shift) & 0xFF);
    }
    void Put16(uint64_t at, uint16_t value)
    {
        out_[size_t(at)] = char(value & 0xFF);
        out_[size_t(at) + 1] = char(value >> 8);
    }

    // A directory table of count entries at at, its named entries counted first.
    template <class Map>
    void PutDirectoryHeader(uint64_t at, const Map& entries)
    {
        // The named entries are counted first because operator< sorts names before ids, so in map
        // order they precede the id entries.
        const size_t named =
            size_t(std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return IsNamed(entry.first); }));
        Put16(at + 12, uint16_t(named));
        Put16(at + 14, uint16_t(entries.size() - named));
    }

    uint32_t KeyField(const PeResourceKey& key)
    {
        if (!key.named)
            return key.id;
        const uint64_t at = nextName_;
        // The length field counts UTF-16 units, half the byte size.
        Put16(at, uint16_t(key.name.size() / 2));
        out_.replace(size_t(at) + 2, key.name.size(), key.name);
        nextName_ += 2 + key.name.size();
        // A named key's field is the name's offset in the section with the high bit set.
        return uint32_t(at) | kHighBit;
    }

    void WriteTree()
    {
        nextName_ = nameStart_;
        // Directories are handed out depth first after the root: each type's name directory is
        // followed by its language directories, then the next type's.
        uint64_t nextDirectory = DirectorySize(tree_.size()), nextDataEntry = dataEntryStart_, nextData = dataStart_;
        PutDirectoryHeader(0, tree_);
        size_t typeIndex = 0;
        for (const auto& [type, names] : tree_) {
            const uint64_t typeEntry = kDirectoryHeaderSize + typeIndex++ * kDirectoryEntrySize;
            const uint64_t typeDirectory = nextDirectory;
            Put32(typeEntry, KeyField(type));
            // The high bit marks the target as a directory; the leaf entries below get offsets
            // without it.
            Put32(typeEntry + 4, uint32_t(typeDirectory) | kHighBit);
            PutDirectoryHeader(typeDirectory, names);
            nextDirectory += DirectorySize(names.size());
            size_t nameIndex = 0;
            for (const auto& [name, languages] : names) {
                const uint64_t nameEntry = typeDirectory + kDirectoryHeaderSize + nameIndex++ * kDirectoryEntrySize;
                const uint64_t languageDirectory = nextDirectory;
                Put32(nameEntry, KeyField(name));
                Put32(nameEntry + 4, uint32_t(languageDirectory) | kHighBit);
                PutDirectoryHeader(languageDirectory, languages);
                nextDirectory += DirectorySize(languages.size());
                size_t languageIndex = 0;
                for (const auto& [language, item] : languages) {
                    const uint64_t languageEntry =
                        languageDirectory + kDirectoryHeaderSize + languageIndex++ * kDirectoryEntrySize;
                    Put32(languageEntry, language);
                    // The language entry points at its data entry, with no high bit, marking a
                    // leaf.
                    Put32(languageEntry + 4, uint32_t(nextDataEntry));
                    // A data entry holds an RVA rather than a section offset, hence rva_ plus the
                    // data's place in the section.
                    Put32(nextDataEntry, rva_ + uint32_t(nextData));
                    Put32(nextDataEntry + 4, uint32_t(item->data.size()));
                    Put32(nextDataEntry + 8, item->codePage);
                    out_.replace(size_t(nextData), item->data.size(), item->data);
                    nextDataEntry += kDataEntrySize;
                    nextData = AlignUp8(nextData + item->data.size());
                }
            }
        }
    }

    const TypeMap& tree_;
    uint32_t rva_;
    uint64_t dataEntryStart_ = 0, nameStart_ = 0, dataStart_ = 0, nextName_ = 0;
    std::string out_;
};

}  // namespace

bool PeResourceKey::operator<(const PeResourceKey& other) const
{
    // When exactly one key is named, the named one sorts first.
    if (named != other.named)
        return named;
    if (!named)
        return id < other.id;
    // Folded units decide first; a tie goes to the shorter name, then to the raw bytes, so names
    // that differ only in case stay distinct. "AB" sorts before "ab" because 0x41 < 0x61.
    const size_t units = std::min(name.size(), other.name.size()) / 2;
    for (size_t index = 0; index < units; ++index)
        if (FoldedUnit(name, index) != FoldedUnit(other.name, index))
            return FoldedUnit(name, index) < FoldedUnit(other.name, index);
    return name.size() != other.name.size() ? name.size() < other.name.size() : name < other.name;
}

bool ReadPeResourceTree(const PeImage& image, const std::string& bytes, std::vector<PeResourceItem>& items,
                        std::string& error)
{
    items.clear();
    const PeDataDirectory directory = image.Directory(PeImage::kResourceDirectory);
    // An RVA of zero means the program has no resource directory.
    if (directory.rva == 0)
        return true;
    const int index = image.SectionHolding(directory.rva);
    size_t root = 0;
    if (index < 0 || !image.RvaToOffset(directory.rva, kDirectoryHeaderSize, root)) {
        error = "the resource directory lies outside the file's sections";
        return false;
    }
    const PeSection& section = image.Sections()[size_t(index)];
    // Every structure of the tree has to lie between the root and the end of the raw data of the
    // section holding it.
    const size_t regionSize = size_t(section.rawPointer) + section.rawSize - root;
    TreeReader reader(image, bytes, root, regionSize);
    if (!reader.Read(items)) {
        error = reader.Error();
        return false;
    }
    return true;
}

std::string BuildPeResourceSection(std::vector<PeResourceItem> items, uint32_t sectionRva)
{
    TypeMap tree;
    // Of items with one key (a damaged tree can repeat one) the first is kept,
    // the one PeResourceFile::Write replaces.
    for (const PeResourceItem& item : items)
        tree[item.type][item.name].emplace(item.language, &item);
    return SectionBuilder(tree, sectionRva).Build();
}

std::vector<ResourceEntry> NumberedEntries(const std::vector<PeResourceItem>& items)
{
    std::vector<ResourceEntry> entries;
    for (const PeResourceItem& item : items)
        if (!item.type.named && !item.name.named)
            entries.push_back({item.type.id, item.name.id, item.language, item.data});
    return entries;
}

}  // namespace haulmark::tool
