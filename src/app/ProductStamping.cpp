#include "app/ProductStamping.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "config/EmbeddedConfig.h"
#include "payload/PayloadFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/GuardedFiles.h"
#include "server/ResourceDataList.h"

namespace haulmark {

const char* const kStampNoDiskSpaceText = "There is not enough disk space to finish the download.";

namespace {

constexpr int kPayloadCrcId = IDR_PAYLOAD_CRC;
constexpr char kDamagedText[] = "The downloaded file is damaged.";
constexpr char kIncompleteText[] = "The downloaded file is incomplete.";
constexpr char kNewerKindText[] = "The downloaded file is of a newer kind than this program can finish.";
constexpr char kChangedText[] = "The downloaded file was changed by another program while it was being finished.";

// See StampProduct: the writers open the product by name.
void LetGoBeforeWriting(File* held)
{
#ifdef _WIN32
    if (held)
        held->Close();
#else
    (void)held;
#endif
}

int64_t ProductSize(const std::string& path)
{
    File file;
    return file.Open(path, File::Mode::ReadOnly) ? file.Size() : 0;
}

bool Failed(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

bool FailedWith(std::string* why, int error)
{
    if (IsNoSpaceError(error))
        return Failed(why, kStampNoDiskSpaceText);
    return Failed(why, std::string("The downloaded file could not be changed (") + std::strerror(error) + ").");
}

// A product that cannot carry resources is left as it is; only a failed
// system call or a change under our feet is a failure.
bool ResultOfFailedUpdate(const ResourceUpdate& update, std::string* why)
{
    switch (update.FailureKind()) {
    case ResourceUpdate::Failure::SystemError:
        return FailedWith(why, update.ErrorNumber());
    case ResourceUpdate::Failure::FileChanged:
        return Failed(why, kChangedText);
    case ResourceUpdate::Failure::None:
    case ResourceUpdate::Failure::UnsuitableFile:
        break;
    }
    return true;
}

// A wrapped product keeps its payload where it is, so its descriptor stays
// true, provided the payload lies inside the file as downloaded.
bool WrappedPayloadIsWhole(const std::string& descriptor, uint64_t productSize, std::string* why)
{
    PayloadDescriptor layout;
    if (!PayloadDescriptor::Decode(descriptor, layout))
        return Failed(why, kDamagedText);
    if (layout.version >= 2)
        return Failed(why, kNewerKindText);
    if (layout.PayloadEnd() > productSize)
        return Failed(why, kIncompleteText);
    return true;
}

bool TrailerHasChecksum(const std::string& productPath, const std::string& checksum)
{
    std::string text;
    if (!PayloadFile().ReadTrailer(productPath, text))
        return false;
    const ResourceDataList entries(text);
    const auto entry = entries.Entries().find(kPayloadCrcId);
    return entry != entries.Entries().end() && entry->second.name == kPayloadCrcName &&
           entry->second.value == checksum;
}

}  // namespace

bool StampByTrailer(const std::string& productPath, uint32_t checksum, std::string* why, File* held)
{
    PayloadFile files;
    // A product can end in one trailer only; one already there stays as it is.
    if (files.HasTrailer(productPath))
        return true;
    std::string xml;
    CollectConfigurationXml(xml);
    ResourceDataList entries(xml);
    entries.Set(kPayloadCrcId, kPayloadCrcName, std::to_string(checksum));
    int error = 0;
    LetGoBeforeWriting(held);
    if (files.AppendTrailer(productPath, entries.ToXml(), &error) == PayloadResult::Ok || error == 0)
        return true;
    return FailedWith(why, error);
}

#ifdef _WIN32

namespace {

constexpr size_t kCopyBlock = 1 << 20;
constexpr char kDescriptorMovedText[] = "The downloaded file could not be finished: its layout would not stay put.";

bool CopyRange(File& from, uint64_t offset, uint64_t length, File& to)
{
    std::vector<char> block(kCopyBlock);
    if (!from.Seek(int64_t(offset)))
        return false;
    while (length > 0) {
        const size_t size = size_t(std::min<uint64_t>(block.size(), length));
        if (!from.ReadExact(block.data(), size) || !to.WriteAll(block.data(), size))
            return false;
        length -= size;
    }
    return true;
}

bool StartsLikeAProgram(const std::string& path)
{
    File file;
    char magic[2] = {};
    return file.Open(path, File::Mode::ReadOnly) && file.ReadExact(magic, sizeof magic) && magic[0] == 'M' &&
           magic[1] == 'Z';
}

// A copy of a product's program, beside it under a name of its own, removed
// unless it replaced the product.
class ProgramCopy {
public:
    explicit ProgramCopy(const std::string& productPath) : productPath_(productPath) {}
    ~ProgramCopy()
    {
        if (!path_.empty())
            DeleteFile(path_);
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const std::string& Path() const { return path_; }

    // The product's first length bytes; errno tells why not.
    bool Make(uint64_t length)
    {
        std::string pattern = productPath_ + ".XXXXXX";
        const int descriptor = CreateUniqueFile(pattern, 0);
        if (descriptor < 0)
            return false;
        path_ = pattern;
        File copy;
        copy.Adopt(descriptor);
        File product;
        return product.Open(productPath_, File::Mode::ReadOnly) && CopyRange(product, 0, length, copy) &&
               copy.SyncData();
    }

    // Appends the product's bytes [offset, offset + length).
    bool AppendFromProduct(uint64_t offset, uint64_t length)
    {
        File copy, product;
        return copy.Open(path_, File::Mode::OpenExisting) && copy.Seek(copy.Size()) &&
               product.Open(productPath_, File::Mode::ReadOnly) && CopyRange(product, offset, length, copy) &&
               copy.SyncData();
    }

    bool CutTo(uint64_t length)
    {
        File copy;
        return copy.Open(path_, File::Mode::OpenExisting) && copy.Truncate(int64_t(length));
    }

    int64_t Size() const { return ProductSize(path_); }

    bool ReplaceProduct()
    {
        if (!MoveFile(path_, productPath_))
            return false;
        path_.clear();
        return true;
    }

private:
    std::string productPath_;
    std::string path_;
};

// The payload of a wrapped product goes back behind the stamped stub, and
// its descriptor says where it now starts; the descriptor's text keeps its
// length, so rewriting it keeps the stub's size.
bool PutPayloadBack(ProgramCopy& copy, const PayloadDescriptor& layout, std::string* why)
{
    const int64_t stubEnd = copy.Size();
    if (stubEnd <= 0 || uint64_t(stubEnd) > UINT32_MAX)
        return Failed(why, kDamagedText);
    if (uint64_t(stubEnd) != layout.stubSize) {
        PayloadDescriptor moved = layout;
        moved.stubSize = uint32_t(stubEnd);
        ResourceUpdater update;
        if (!update.Begin(copy.Path()) || !update.WriteBlock(IDR_PAYLOAD_DESCRIPTOR, moved.Encode()) ||
            !update.Commit())
            return ResultOfFailedUpdate(update.Update(), why) && Failed(why, kDescriptorMovedText);
        if (copy.Size() != stubEnd)
            return Failed(why, kDescriptorMovedText);
    }
    return copy.AppendFromProduct(layout.stubSize, layout.payloadSize) || FailedWith(why, errno);
}

}  // namespace

// The system's resource update rewrites a program in place: a failure midway
// (a full disk) would leave the product cut short, and bytes after the
// program's content move when its resources grow. So a copy of the program
// beside the product is stamped, a wrapped product's payload is appended to
// it again, and the copy is renamed over the product. The product is only
// read until then: held stays open till just before the rename.
bool StampByResources(const std::string& productPath, uint32_t checksum, std::string* why, File* held)
{
    // Not a program (a package, say): left as it is, and not copied first.
    if (!StartsLikeAProgram(productPath))
        return true;
    const int64_t size = ProductSize(productPath);
    ProgramCopy copy(productPath);
    if (!copy.Make(uint64_t(std::max<int64_t>(size, 0))))
        return FailedWith(why, errno);
    ResourceUpdater update;
    if (!update.Begin(copy.Path()))
        return ResultOfFailedUpdate(update.Update(), why);
    std::string descriptor;
    update.ReadBlock(IDR_PAYLOAD_DESCRIPTOR, descriptor);
    PayloadDescriptor layout;
    const bool wrapped = PayloadFile::IsDescriptor(descriptor);
    if (wrapped) {
        if (!WrappedPayloadIsWhole(descriptor, uint64_t(size), why))
            return false;
        PayloadDescriptor::Decode(descriptor, layout);
        // The stub alone is stamped; the payload follows once it is.
        update.Discard();
        if (!copy.CutTo(layout.stubSize))
            return FailedWith(why, errno);
        if (!update.Begin(copy.Path()))
            return ResultOfFailedUpdate(update.Update(), why);
    } else if (update.Update().HasOverlay()) {
        // Data appended without a descriptor (an installer's archive) is
        // found by the program where it is: a trailer leaves it there.
        update.Discard();
        return StampByTrailer(productPath, checksum, why, held);
    }
    StampConfiguration(update);
    update.WriteBlock(kPayloadCrcId, std::to_string(checksum));
    if (!update.Commit())
        return ResultOfFailedUpdate(update.Update(), why);
    if (wrapped && !PutPayloadBack(copy, layout, why))
        return false;
    LetGoBeforeWriting(held);
    return copy.ReplaceProduct() || FailedWith(why, errno);
}

#else

// In place: the product's bytes stay where they are, and held, an advisory
// lock, stays on throughout.
bool StampByResources(const std::string& productPath, uint32_t checksum, std::string* why, File* held)
{
    ResourceUpdater update;
    if (!update.Begin(productPath))
        return ResultOfFailedUpdate(update.Update(), why);
    std::string descriptor;
    update.ReadBlock(IDR_PAYLOAD_DESCRIPTOR, descriptor);
    if (PayloadFile::IsDescriptor(descriptor)) {
        if (!WrappedPayloadIsWhole(descriptor, update.Update().FileSize(), why))
            return false;
    } else if (update.Update().HasOverlay()) {
        // Data appended to the program without a descriptor (an installer's
        // archive) is often found where the ELF content ends, which a new
        // section header table at the end would move: a trailer leaves the
        // program's headers alone.
        update.Discard();
        return StampByTrailer(productPath, checksum, why, held);
    }
    // Blocks the own configuration lacks are not the download's failure:
    // what it could write goes in with the checksum, in one commit.
    StampConfiguration(update);
    update.WriteBlock(kPayloadCrcId, std::to_string(checksum));
    return update.CommitInPlace() || ResultOfFailedUpdate(update.Update(), why);
}

#endif

bool StampProduct(const std::string& productPath, uint32_t checksum, std::string* why, File* held)
{
    if (why)
        why->clear();
    return uint64_t(ProductSize(productPath)) >= kLargePayloadThreshold
               ? StampByTrailer(productPath, checksum, why, held)
               : StampByResources(productPath, checksum, why, held);
}

bool IsStampedWith(const std::string& productPath, uint32_t checksum)
{
    const std::string expected = std::to_string(checksum);
    std::string block;
    return TrailerHasChecksum(productPath, expected) ||
           (ReadProductFileBlock(productPath, kPayloadCrcId, block) && block == expected);
}

}  // namespace haulmark
