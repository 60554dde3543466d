/*
 * Reads and writes two kinds of data added to the end of a product file. A trailer is a text, then
 * a 12-byte record holding its length, then the trailer marker, so it is found by reading from the
 * file's end. A payload is another file's bytes appended after a stub; its Base64 descriptor
 * records the stub and payload sizes so that ExtractPayload can copy the payload back out. Copies
 * go in kChunkSize pieces, reporting progress and calling the optional pump after each piece.
 */
#include "payload/PayloadFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "payload/Base64.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/LittleEndian.h"

namespace haulmark {

// Markers are compared over all kPayloadMarkerSize bytes, so any zero bytes after the text must
// match as well.
const char PayloadTrailerMarker[kPayloadMarkerSize] = "{103488EC-A975-428e-A947-BA80867EC14B}";
const char PayloadDescriptorMarker[kPayloadMarkerSize] = "{A7836F22-6E90-4eb7-9C48-51BE380875AE}";

namespace {

constexpr uint16_t kTrailerVersion = 1;
// Version, a zero 16-bit field, the text length and a zero 32-bit field: 2 + 2 + 4 + 4 bytes.
constexpr size_t kTrailerRecordSize = 12;
// Descriptor sizes are 32-bit, so no file larger than this can be described.
constexpr int64_t kMaxDescribable = int64_t(UINT32_MAX);

bool StartsWithMarker(const std::string& bytes, const char* marker)
{
    return bytes.size() >= kPayloadMarkerSize && std::memcmp(bytes.data(), marker, kPayloadMarkerSize) == 0;
}

bool EndsWithTrailer(File& file, int64_t size)
{
    // A negative (unknown) size is also below the marker size and fails here.
    if (size < int64_t(kPayloadMarkerSize) || !file.Seek(size - int64_t(kPayloadMarkerSize)))
        return false;
    std::string tail(kPayloadMarkerSize, '\0');
    return file.ReadExact(tail.data(), tail.size()) && StartsWithMarker(tail, PayloadTrailerMarker);
}

std::string TrailerRecord(uint32_t textLength)
{
    std::string record;
    AppendLe16(record, kTrailerVersion);
    AppendLe16(record, 0);
    AppendLe32(record, textLength);
    AppendLe32(record, 0);
    record.append(PayloadTrailerMarker, kPayloadMarkerSize);
    return record;
}

bool IsRegularFile(const File& file)
{
    struct stat info;
    return ::fstat(file.Descriptor(), &info) == 0 && S_ISREG(info.st_mode);
}

enum class CopyOutcome { Done, ReadFailed, WriteFailed };

// Copies size bytes from the current positions in chunks, reporting the
// count copied so far and letting a UI paint after every chunk.
CopyOutcome CopyBytes(File& from, File& to, uint64_t size, PayloadProgress progress, void* context,
                      const std::function<void()>& pump)
{
    std::vector<char> chunk(PayloadFile::kChunkSize);
    // A source shorter than size shows up as ReadFailed. The progress callback gets the total
    // first and the running count second.
    for (uint64_t done = 0; done < size;) {
        const size_t part = size_t(std::min<uint64_t>(chunk.size(), size - done));
        if (!from.ReadExact(chunk.data(), part))
            return CopyOutcome::ReadFailed;
        if (!to.WriteAll(chunk.data(), part))
            return CopyOutcome::WriteFailed;
        done += part;
        if (progress)
            progress(size, done, context);
        if (pump)
            pump();
    }
    return CopyOutcome::Done;
}

}  // namespace

std::string PayloadDescriptor::Encode() const
{
    std::string record(PayloadDescriptorMarker, kPayloadMarkerSize);
    AppendLe16(record, uint16_t(version));
    AppendLe16(record, 0);
    AppendLe32(record, payloadSize);
    AppendLe32(record, stubSize);
    return Base64Encode(record);
}

bool PayloadDescriptor::Decode(const std::string& text, PayloadDescriptor& out)
{
    // Text whose length is not a multiple of 4 decodes to nothing and so fails the size check.
    const std::string record = Base64Decode(text);
    if (record.size() < kRecordSize || !StartsWithMarker(record, PayloadDescriptorMarker))
        return false;
    // The offsets are Encode's fields after the marker: version, then the zero 16-bit field (not
    // read), then payload size and stub size.
    out.version = static_cast<int16_t>(LoadLe16(record, 39));
    out.payloadSize = LoadLe32(record, 43);
    out.stubSize = LoadLe32(record, 47);
    return true;
}

PayloadFile::PayloadFile(std::string productPath) : productPath_(std::move(productPath)) {}

bool PayloadFile::HasTrailer(const std::string& path) const
{
    File file;
    return file.Open(path, File::Mode::ReadOnly) && EndsWithTrailer(file, file.Size());
}

bool PayloadFile::ReadTrailer(const std::string& path, std::string& text) const
{
    File file;
    if (!file.Open(path, File::Mode::ReadOnly))
        return false;
    const int64_t size = file.Size();
    // The text ends where the 12-byte record begins; its length sits at offset 4 of the record.
    const int64_t recordStart = size - int64_t(kPayloadMarkerSize + kTrailerRecordSize);
    if (!EndsWithTrailer(file, size) || recordStart < 0 || !file.Seek(recordStart))
        return false;
    std::string record(kTrailerRecordSize, '\0');
    if (!file.ReadExact(record.data(), record.size()))
        return false;
    const int64_t length = int64_t(LoadLe32(record, 4));
    // A length that reaches back past the file's start, or exceeds kMaxTrailerText, is refused
    // before anything is allocated for it.
    if (length > recordStart || length > int64_t(kMaxTrailerText) || !file.Seek(recordStart - length))
        return false;
    std::string read(size_t(length), '\0');
    if (!file.ReadExact(read.data(), read.size()))
        return false;
    text = std::move(read);
    return true;
}

PayloadResult PayloadFile::AppendTrailer(const std::string& path, const std::string& text, int* systemError) const
{
    int ignored = 0;
    // error always refers to something, so the code below can set it whether or not the caller
    // asked for it.
    int& error = systemError ? *systemError : ignored;
    error = 0;
    File file;
    if (!file.Open(path, File::Mode::OpenExisting)) {
        error = errno;
        return PayloadResult::CannotOpenFile;
    }
    const int64_t oldSize = file.Size();
    // A file that already ends with a trailer gets no second one. Like an oversized text, this
    // fails with error left at 0.
    if (oldSize < 0 || EndsWithTrailer(file, oldSize) || text.size() > kMaxTrailerText)
        return PayloadResult::IoFailure;
    if (!file.Seek(oldSize)) {
        error = errno;
        return PayloadResult::CannotOpenFile;
    }
    // Example: a 10-byte text adds 10 + 12 + kPayloadMarkerSize bytes, and ReadTrailer later finds
    // the text in the 10 bytes before the record.
    const std::string trailer = text + TrailerRecord(uint32_t(text.size()));
    errno = 0;
    if (!file.WriteAll(trailer.data(), trailer.size())) {
        error = errno ? errno : EIO;
        file.Truncate(oldSize);  // leave no half trailer behind
        return PayloadResult::IoFailure;
    }
    if (pump_)
        pump_();
    return PayloadResult::Ok;
}

bool PayloadFile::IsDescriptor(const std::string& text)
{
    // Decoding and finding the leading marker is the whole test; the sizes are not checked.
    return !text.empty() && StartsWithMarker(Base64Decode(text), PayloadDescriptorMarker);
}

PayloadResult PayloadFile::ExtractPayload(const std::string& productPath, const std::string& descriptor,
                                          const std::string& destination, PayloadProgress progress,
                                          void* context) const
{
    File product;
    if (!product.Open(productPath, File::Mode::ReadOnly))
        return PayloadResult::CannotOpenProduct;
    PayloadDescriptor layout;
    if (!PayloadDescriptor::Decode(descriptor, layout))
        return PayloadResult::BadDescriptor;
    // All descriptor checks come before destination is opened, so a refused descriptor leaves
    // destination untouched.
    if (layout.version >= 2)
        return PayloadResult::UnsupportedVersion;
    // Example: stubSize 1000 and payloadSize 500 need a product of at least 1500 bytes, copied
    // from offset 1000. An unknown (negative) product size skips this check; a short product then
    // fails during the copy as ReadFailed.
    const int64_t end = int64_t(layout.stubSize) + int64_t(layout.payloadSize);
    const int64_t productSize = product.Size();
    if (productSize >= 0 && productSize < end)
        return PayloadResult::BadDescriptor;  // the product ends before its payload does

    File out;
    if (!out.Open(destination, File::Mode::CreateAlways))
        return PayloadResult::IoFailure;
    // If the seek to the stub's end fails, the result stays BadDescriptor.
    PayloadResult result = PayloadResult::BadDescriptor;
    if (product.Seek(layout.stubSize)) {
        switch (CopyBytes(product, out, layout.payloadSize, progress, context, pump_)) {
        case CopyOutcome::Done:
            return PayloadResult::Ok;
        case CopyOutcome::ReadFailed:
            result = PayloadResult::BadDescriptor;
            break;
        case CopyOutcome::WriteFailed:
            result = PayloadResult::IoFailure;
            break;
        }
    }
    // An incomplete payload must not pass for a whole one; a device or
    // pipe given as destination is left alone.
    const bool regular = IsRegularFile(out);
    out.Close();
    if (regular)
        DeleteFile(destination);
    return result;
}

PayloadResult PayloadFile::BuildDescriptor(const std::string& stubPath, const std::string& payloadPath,
                                           std::string& descriptor) const
{
    File stub, payload;
    if (!stub.Open(stubPath, File::Mode::ReadOnly) || !payload.Open(payloadPath, File::Mode::ReadOnly))
        return PayloadResult::CannotOpenProduct;
    const int64_t stubSize = stub.Size();
    const int64_t payloadSize = payload.Size();
    // The record holds 32-bit sizes: larger files cannot be described.
    if (stubSize < 0 || payloadSize < 0 || stubSize > kMaxDescribable || payloadSize > kMaxDescribable)
        return PayloadResult::IoFailure;
    PayloadDescriptor layout;
    layout.stubSize = uint32_t(stubSize);
    layout.payloadSize = uint32_t(payloadSize);
    // The stub's size recorded here is the size the product must have when AppendPayload later
    // adds this payload to it.
    descriptor = layout.Encode();
    return PayloadResult::Ok;
}

PayloadResult PayloadFile::AppendPayload(const std::string& productPath, const std::string& payloadPath,
                                         const std::string& descriptor, PayloadProgress progress,
                                         void* context) const
{
    File product, payload;
    if (!product.Open(productPath, File::Mode::OpenExisting))
        return PayloadResult::CannotOpenProduct;
    if (!payload.Open(payloadPath, File::Mode::ReadOnly))
        return PayloadResult::CannotOpenFile;
    const int64_t productSize = product.Size();
    const int64_t payloadSize = payload.Size();
    if (productSize < 0 || payloadSize < 0)
        return PayloadResult::IoFailure;
    // Without a descriptor, the payload is appended with no size check. With one, the product must
    // still be exactly the stub, so a product that already carries a payload is refused.
    if (!descriptor.empty()) {
        PayloadDescriptor layout;
        if (!PayloadDescriptor::Decode(descriptor, layout))
            return PayloadResult::BadDescriptor;
        if (productSize != int64_t(layout.stubSize))
            return PayloadResult::StubSizeMismatch;
    }
    if (!product.Seek(productSize))
        return PayloadResult::IoFailure;
    if (CopyBytes(payload, product, uint64_t(payloadSize), progress, context, pump_) != CopyOutcome::Done) {
        product.Truncate(productSize);  // leave the product as it was
        return PayloadResult::IoFailure;
    }
    return PayloadResult::Ok;
}

}  // namespace haulmark
