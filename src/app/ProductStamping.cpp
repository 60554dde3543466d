#include "app/ProductStamping.h"

#include <cerrno>
#include <cstring>

#include "config/EmbeddedConfig.h"
#include "payload/PayloadFile.h"
#include "platform/File.h"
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

bool StampByResources(const std::string& productPath, uint32_t checksum, std::string* why, File* held)
{
    ResourceUpdater update;
    // The system's update reads the file from Begin on and writes it at the commit.
    LetGoBeforeWriting(held);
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
