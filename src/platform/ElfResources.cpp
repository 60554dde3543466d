/*
 * Reads the resource section of an ELF file and replaces it. ReadElfResourceSection parses the
 * layout through a descriptor reader and fetches the section's bytes, and ResourceImage loads its
 * entries from them. ResourceUpdate keeps state between calls: Begin checks and reads the file,
 * and keeps its resolved path, open descriptor, stat, layout and entries. Write changes the
 * entries in memory. Commit or CommitInPlace serializes them, plans an edit and hands it to a
 * writer, then Discard resets everything, so each Begin allows one commit.
 */
#include "platform/ElfResources.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/ElfEditWriter.h"

namespace haulmark {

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
    // Size() gives -1 when the size is unknown, which is treated as an unreadable file.
    const int64_t size = file.Size();
    if (size < 0)
        return false;
    const ReadAt read = DescriptorReader(file.Descriptor(), static_cast<uint64_t>(size));
    ElfLayout layout;
    if (!ParseElfLayout(static_cast<uint64_t>(size), read, layout))
        return false;
    present = layout.resourceIndex != 0;
    // With no section present the read succeeds and returns an empty section. A failed read of an
    // oversized section still returns true, with present set, while any other failure fails the
    // whole call.
    if (ReadResourceSectionOf(layout, read, section))
        return true;
    // A section too large to be ours reads as a damaged one: no resources.
    return layout.sections[layout.resourceIndex].size > kMaxResourceSectionSize;
}

bool ResourceImage::LoadOwnModule() { return LoadFile("/proc/self/exe"); }

bool ResourceImage::LoadFile(const std::string& path)
{
    // Reset first, so a failed load leaves loaded_ false and no entries.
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

ResourceUpdate::~ResourceUpdate() = default;

bool ResourceUpdate::FailWithErrno(const char* doing, const std::string& path, int error)
{
    return Fail(Failure::SystemError, doing + path + ": " + std::strerror(error), error);
}

bool ResourceUpdate::Begin(const std::string& path)
{
    // Clears any earlier update and error, so a failed Begin leaves nothing open.
    Discard();
    Fail(Failure::None, "");
    // The resolved path is what is kept in path_ and written later, so an edit does not go through
    // a link.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return FailWithErrno("cannot find ", path);
    const std::string target = resolved;
    std::free(resolved);

    File file;
    // Checked by name before opening, so a FIFO or device is refused before Open could block on
    // it.
    if (::stat(target.c_str(), &original_) != 0)
        return FailWithErrno("cannot find ", path);
    if (!S_ISREG(original_.st_mode))
        return Fail(Failure::UnsuitableFile, path + " is not a regular file");
    // fstat on the opened descriptor replaces the earlier stat, so original_ describes the file
    // actually held even if the name changed in between.
    if (!file.Open(target, File::Mode::ReadOnly) || ::fstat(file.Descriptor(), &original_) != 0)
        return FailWithErrno("cannot open ", path);

    // A failed pread stores its errno here, so an I/O error is reported as a system error rather
    // than as a damaged file.
    int readError = 0;
    const ReadAt read = DescriptorReader(file.Descriptor(), static_cast<uint64_t>(original_.st_size), &readError);
    ElfLayout layout;
    std::string why, section;
    if (!ParseElfLayout(static_cast<uint64_t>(original_.st_size), read, layout, &why) ||
        !CheckResourceSectionKind(layout, &why) || !ReadResourceSectionOf(layout, read, section, &why)) {
        if (readError)
            return FailWithErrno("cannot read ", path, readError);
        return Fail(Failure::UnsuitableFile, path + ": " + why);
    }
    std::vector<ResourceEntry> entries;
    // A file without a section starts with no entries; one whose section does not parse is
    // refused.
    if (layout.resourceIndex && !ParseResourceSection(section, entries))
        return Fail(Failure::UnsuitableFile, path + ": the resource section is damaged");
    // State is taken over only after every check passes.
    path_ = target;
    file_ = std::move(file);
    layout_ = std::move(layout);
    entries_ = std::move(entries);
    open_ = true;
    return true;
}

// An entry with the same type, id and language has its data replaced, otherwise one is added. Data
// over 32 bits is refused because the section stores sizes in 32 bits.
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

bool ResourceUpdate::HasOverlay() const { return open_ && layout_.HasOverlay(); }

uint64_t ResourceUpdate::FileSize() const { return open_ ? layout_.fileSize : 0; }

bool ResourceUpdate::Planned(ElfEdit& edit, bool inPlace)
{
    // An empty result means the offsets overflowed 32 bits.
    const std::string section = SerializeResourceSection(entries_);
    // Larger than any reader here accepts: the program could not read its own.
    if (section.empty() || section.size() > kMaxResourceSectionSize)
        return Fail(Failure::UnsuitableFile, "the resources are too large");
    std::string why;
    const bool planned = inPlace ? PlanAppend(layout_, section, edit, &why) : PlanRewrite(layout_, section, edit, &why);
    return planned || Fail(Failure::UnsuitableFile, path_ + ": " + why);
}

bool ResourceUpdate::Commit() { return Committed(false); }

bool ResourceUpdate::CommitInPlace() { return Committed(true); }

bool ResourceUpdate::Committed(bool inPlace)
{
    if (!open_)
        return Fail(Failure::UnsuitableFile, "no update is open");
    // Clears any earlier error before this attempt. A write failure with an errno becomes
    // SystemError, and one without becomes FileChanged.
    Fail(Failure::None, "");
    ElfEdit edit;
    WriteFailure failure;
    bool written = Planned(edit, inPlace);
    if (written) {
        written = inPlace ? WriteEditInPlace(path_, original_, edit, layout_.fileHeader, failure)
                          : WriteEditByRewrite(path_, file_.Descriptor(), original_, edit, failure);
        if (!written)
            Fail(failure.errorNumber ? Failure::SystemError : Failure::FileChanged, failure.text, failure.errorNumber);
    }
    // Discarded on success and failure alike, so another commit needs a new Begin.
    Discard();
    return written;
}

void ResourceUpdate::Discard()
{
    open_ = false;
    path_.clear();
    file_.Close();
    layout_ = ElfLayout{};
    entries_.clear();
}

}  // namespace haulmark
