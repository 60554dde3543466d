// An ELF file's resources: read as the program reads a file opened as data,
// then stamped as the seller's tool (a rewrite) and the download's
// completion (in place) stamp a product, each on a copy.
#include <elf.h>
#include <vector>

#include "FuzzSupport.h"
#include "platform/ElfResources.h"

using namespace haulmark;

namespace {

const ResourceEntry kStamped = {kRtString, 7, kResourceLanguage, "stamped by the fuzzer"};

// A section's name as a reader of the file sees it: empty when the offset
// lies outside the table or the name has no end there.
std::string NameAt(const std::string& names, uint32_t offset)
{
    if (offset >= names.size())
        return {};
    const size_t end = names.find('\0', offset);
    return end == std::string::npos ? std::string() : names.substr(offset, end - offset);
}

bool LayoutOf(const std::string& path, ElfLayout& layout)
{
    File file;
    if (!file.Open(path, File::Mode::ReadOnly) || file.Size() < 0)
        return false;
    const uint64_t size = uint64_t(file.Size());
    return ParseElfLayout(size, DescriptorReader(file.Descriptor(), size), layout);
}

bool HasEntry(const std::vector<ResourceEntry>& entries, const ResourceEntry& wanted)
{
    for (const ResourceEntry& entry : entries)
        if (entry.type == wanted.type && entry.id == wanted.id && entry.language == wanted.language)
            return entry.data == wanted.data;
    return false;
}

// A stamp keeps every section's name and entry, and adds its own.
void CheckStamped(const std::string& path, const ElfLayout& before, const std::vector<ResourceEntry>& entriesBefore)
{
    ElfLayout after;
    FUZZ_CHECK(LayoutOf(path, after));
    FUZZ_CHECK(after.resourceIndex != 0);
    FUZZ_CHECK(after.sections.size() >= before.sections.size());
    if (before.resourceIndex)
        FUZZ_CHECK(after.resourceIndex == before.resourceIndex);
    // The sections there were keep their names (without a name table, none);
    // of those added, only the resource section is called so.
    for (size_t i = 1; i < after.sections.size(); ++i) {
        const std::string name = NameAt(after.names, after.sections[i].name);
        if (i < before.sections.size())
            FUZZ_CHECK(name == NameAt(before.names, before.sections[i].name));
        else
            FUZZ_CHECK((i == after.resourceIndex) == (name == kResourceSectionName));
    }

    ResourceImage image;
    FUZZ_CHECK(image.LoadFile(path));
    FUZZ_CHECK(HasEntry(image.Entries(), kStamped));
    for (const ResourceEntry& entry : entriesBefore)
        if (entry.type != kStamped.type || entry.id != kStamped.id || entry.language != kStamped.language)
            FUZZ_CHECK(HasEntry(image.Entries(), entry));
    // A stamped file can be stamped again.
    ResourceUpdate update;
    FUZZ_CHECK(update.Begin(path));
}

void Stamp(const std::string& bytes, const ResourceImage& original, bool inPlace)
{
    const std::string copy = fuzz::ScratchFile(inPlace ? "in-place" : "rewritten");
    fuzz::WriteBytes(copy, bytes);
    ResourceUpdate update;
    if (!update.Begin(copy))
        return;
    // What Begin accepts, a reader accepts too, with the same entries.
    FUZZ_CHECK(original.IsLoaded());
    ElfLayout before;
    FUZZ_CHECK(LayoutOf(copy, before));
    FUZZ_CHECK(update.Write(kStamped.type, kStamped.id, kStamped.data, kStamped.language));
    if (!(inPlace ? update.CommitInPlace() : update.Commit())) {
        FUZZ_CHECK(fuzz::ReadBytes(copy) == bytes);  // a failed stamp leaves the file as it was
        return;
    }
    if (inPlace) {
        // Only the ELF header changes; everything else stays where it was.
        const std::string stamped = fuzz::ReadBytes(copy);
        const size_t header = before.is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
        FUZZ_CHECK(stamped.size() >= bytes.size());
        FUZZ_CHECK(stamped.compare(header, bytes.size() - header, bytes, header) == 0);
    }
    CheckStamped(copy, before, original.Entries());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);
    const std::string path = fuzz::ScratchFile("program");
    fuzz::WriteBytes(path, bytes);
    ResourceImage image;
    image.LoadFile(path);
    Stamp(bytes, image, /*inPlace=*/false);
    Stamp(bytes, image, /*inPlace=*/true);
    return 0;
}
