/*
 * Converts between BMP files and the DIBs that resources keep, and between .ico files and icon
 * groups with separate images. Every size and offset is checked against the bytes given before
 * anything is copied. ReadDibHeader reads the header fields, and ReadDibLayout checks them and
 * works out where the pixels start and how many bytes they need at least. Both BMP directions
 * build on that layout, and PixelsFit compares it with the bytes left over. ReadIconDirectory
 * checks the 6-byte directory that both icon forms share; the forms differ only in the last field
 * of each entry, a 4-byte file offset in .ico and a 2-byte id in a group.
 */
#include "config/ImageFiles.h"

#include <limits>
#include <string_view>

#include "platform/LittleEndian.h"

namespace haulmark {

namespace {

constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kIconDirSize = 6;
constexpr size_t kIconDirEntrySize = 16;
constexpr size_t kGroupEntrySize = 14;
// Of the 16-byte .ico entry and the 14-byte group entry, these first 12 bytes are copied
// unchanged; only the trailing offset or id differs.
constexpr size_t kIconEntryFieldsKept = 12;  // the fields both entry forms share
constexpr uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'

enum Compression : uint32_t {
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitfields = 3,
    kBiJpeg = 4,
    kBiPng = 5,
    kBiAlphaBitfields = 6,
};

// Stores the reason and returns false, so each check can report and bail out in one statement.
bool Fail(std::string& error, const std::string& why)
{
    error = why;
    return false;
}

// Where a DIB's pixels start and how many bytes they need at least.
struct DibLayout {
    uint64_t pixelOffset = 0;  // after the header, color table and bit-field masks
    uint64_t pixelBytes = 0;
    bool embeddedProfile = false;  // a color profile placed by an offset from the header
};

struct DibHeader {
    uint32_t size = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = kBiRgb;
    uint32_t imageSize = 0;
    uint32_t colorsUsed = 0;
    // Bytes per color table entry: 4 for the info headers, and 3 for the 12-byte core header.
    uint32_t colorEntrySize = 4;
};

// Only the listed sizes pass, and they are rejected before any field past the size is read.
bool IsKnownHeaderSize(uint32_t size)
{
    for (uint32_t known : {12u, 40u, 52u, 56u, 108u, 124u})
        if (size == known)
            return true;
    return false;
}

// Checking header.size against dib.size() covers every later read, since each field read lies
// inside the smallest header that has it: offset 32 + 4 is at most 40, and 10 + 2 is at most 12.
bool ReadDibHeader(std::string_view dib, DibHeader& header, std::string& error)
{
    if (dib.size() < 4)
        return Fail(error, "the bitmap header is cut short");
    header.size = LoadLe32(dib, 0);
    if (!IsKnownHeaderSize(header.size))
        return Fail(error, "unsupported bitmap header size " + std::to_string(header.size));
    if (header.size > dib.size())
        return Fail(error, "the bitmap header is cut short");
    if (header.size == 12) {  // the old core header: 16-bit sizes, 3-byte colors
        header.width = LoadLe16(dib, 4);
        header.height = LoadLe16(dib, 6);
        header.planes = LoadLe16(dib, 8);
        header.bitCount = LoadLe16(dib, 10);
        header.colorEntrySize = 3;
        // The remaining fields keep their defaults (uncompressed, image size 0, colorsUsed 0), so
        // a core header's palette size follows from its bit count alone.
        return true;
    }
    // These fields are signed 32-bit; casting through int32_t keeps a negative height negative in
    // the 64-bit field.
    header.width = static_cast<int32_t>(LoadLe32(dib, 4));
    header.height = static_cast<int32_t>(LoadLe32(dib, 8));  // negative: rows run top-down
    header.planes = LoadLe16(dib, 12);
    header.bitCount = LoadLe16(dib, 14);
    header.compression = LoadLe32(dib, 16);
    header.imageSize = LoadLe32(dib, 20);
    // colorsUsed 0 stands for the full palette of the depth, which ColorTableBytes resolves.
    header.colorsUsed = LoadLe32(dib, 32);
    return true;
}

// For RGB, RLE and bit-field data, only the depths that compression allows pass.
bool BitCountFits(const DibHeader& header)
{
    const uint16_t bits = header.bitCount;
    switch (header.compression) {
    case kBiRgb:
        return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case kBiBitfields:
    case kBiAlphaBitfields:
        return bits == 16 || bits == 32;
    case kBiRle8:
        return bits == 8;
    case kBiRle4:
        return bits == 4;
    default:  // JPEG and PNG carry their own depth
        return true;
    }
}

// Bytes between the header and the pixels: the palette plus any masks a 40-byte header leaves
// outside itself. For example, 8 bits with colorsUsed 0 gives 256 * 4 = 1024 bytes, or 256 * 3 =
// 768 with a core header. A 40-byte header with 32-bit bit-fields and no palette gives 12.
uint64_t ColorTableBytes(const DibHeader& header)
{
    uint64_t colors = header.colorsUsed;
    if (colors == 0 && header.bitCount >= 1 && header.bitCount <= 8)
        colors = uint64_t{1} << header.bitCount;
    uint64_t masks = 0;
    // Headers larger than 40 bytes hold the masks themselves.
    if (header.size == 40 && header.compression == kBiBitfields)
        masks = 12;
    else if (header.size == 40 && header.compression == kBiAlphaBitfields)
        masks = 16;
    // colorsUsed is at most 2^32 - 1 and an entry at most 4 bytes, so the product and sum stay
    // well inside 64 bits.
    return colors * header.colorEntrySize + masks;
}

bool IsUncompressed(uint32_t compression)
{
    // Only these forms have pixel data whose size follows from width and depth; RLE, JPEG and PNG
    // are sized by imageSize.
    return compression == kBiRgb || compression == kBiBitfields || compression == kBiAlphaBitfields;
}

// Checks a DIB's header and color table against its size (the pixels are the
// caller's to check against pixelBytes).
bool ReadDibLayout(std::string_view dib, DibLayout& layout, std::string& error)
{
    DibHeader header;
    if (!ReadDibHeader(dib, header, error))
        return false;
    if (header.planes != 1)
        return Fail(error, "a bitmap must have 1 plane, not " + std::to_string(header.planes));
    // A negative height is allowed here as the top-down form.
    if (header.width <= 0 || header.height == 0)
        return Fail(error, "the bitmap has no pixels");
    // JPEG (4) and PNG (5) pass this check and are sized from imageSize below.
    if (header.compression > kBiAlphaBitfields)
        return Fail(error, "unsupported bitmap compression " + std::to_string(header.compression));
    if (!BitCountFits(header))
        return Fail(error, "unsupported bits per pixel: " + std::to_string(header.bitCount));
    layout.pixelOffset = header.size + ColorTableBytes(header);
    // The DIB must hold at least its header and color table; the pixels are checked separately
    // against pixelBytes.
    if (layout.pixelOffset > dib.size())
        return Fail(error, "the bitmap's color table is cut short");
    if (IsUncompressed(header.compression)) {
        // Rows are padded to whole 4-byte units. For example, width 3 at 24 bits gives (72 + 31) /
        // 32 * 4 = 12 bytes, of which 9 hold pixels.
        const uint64_t stride = (static_cast<uint64_t>(header.width) * header.bitCount + 31) / 32 * 4;
        // Height came from an int32_t, so negating it in 64 bits cannot overflow.
        const uint64_t rows = static_cast<uint64_t>(header.height < 0 ? -header.height : header.height);
        // Stride is at least 4 here, because width and bit count are both positive, so the
        // division is defined and stride * rows cannot wrap once this passes.
        if (rows > std::numeric_limits<uint64_t>::max() / stride)
            return Fail(error, "the bitmap is too large");
        layout.pixelBytes = stride * rows;
    } else {
        // Compressed pixels are sized only by the header's image size; 0 requires no pixel bytes.
        layout.pixelBytes = header.imageSize;
    }
    // Offset 56 is the color space field of a 124-byte header, already within the checked bytes;
    // this value marks a profile that lies at an offset from the header start.
    layout.embeddedProfile = header.size == 124 && LoadLe32(dib, 56) == kEmbeddedProfile;
    return true;
}

// available counts the bytes from the pixel start to the end; extra bytes beyond pixelBytes are
// accepted.
bool PixelsFit(const DibLayout& layout, uint64_t available, std::string& error)
{
    if (layout.pixelBytes > available)
        return Fail(error, "the bitmap's pixel data is cut short: " + std::to_string(available) + " of " +
                               std::to_string(layout.pixelBytes) + " bytes");
    return true;
}

// Checks an icon directory's header and that its count entries of entrySize fit.
bool ReadIconDirectory(std::string_view bytes, size_t entrySize, uint16_t& count, std::string& error)
{
    if (bytes.size() < kIconDirSize)
        return Fail(error, "the icon directory is cut short");
    if (LoadLe16(bytes, 0) != 0)
        return Fail(error, "not an icon: the directory's reserved field is not 0");
    const uint16_t type = LoadLe16(bytes, 2);
    if (type != 1)
        return Fail(error, type == 2 ? "a cursor, not an icon" : "not an icon: type " + std::to_string(type));
    count = LoadLe16(bytes, 4);
    if (count == 0)
        return Fail(error, "the icon holds no images");
    // The 64-bit sum cannot wrap: 65535 entries of 16 bytes is about a megabyte.
    if (kIconDirSize + uint64_t{count} * entrySize > bytes.size())
        return Fail(error, "the icon directory is cut short");
    return true;
}

}  // namespace

bool BmpFileToDib(const std::string& bmpFile, std::string& dib, std::string& error)
{
    // At least the 14-byte file header and the "BM" signature are required before any field is
    // read.
    if (bmpFile.size() < kBmpFileHeaderSize || bmpFile.compare(0, 2, "BM") != 0)
        return Fail(error, "not a BMP file");
    // The declared size is only an upper bound: a file longer than it declares is accepted, and
    // bytes after the pixel offset are all copied.
    const uint32_t declaredSize = LoadLe32(bmpFile, 2);
    const uint32_t pixelOffset = LoadLe32(bmpFile, 10);
    if (declaredSize > bmpFile.size())
        return Fail(error, "the BMP file is cut short: " + std::to_string(bmpFile.size()) + " of " +
                               std::to_string(declaredSize) + " bytes");
    // The body starts at the info header, so ReadDibLayout checks it against everything after the
    // file header.
    const std::string_view body = std::string_view(bmpFile).substr(kBmpFileHeaderSize);
    DibLayout layout;
    if (!ReadDibLayout(body, layout, error))
        return false;
    // The pixels may not start before the computed end of the headers, color table and masks.
    if (pixelOffset < kBmpFileHeaderSize + layout.pixelOffset)
        return Fail(error, "the BMP file's pixel offset points into its headers");
    if (pixelOffset > bmpFile.size())
        return Fail(error, "the BMP file's pixel offset lies beyond its end");
    // pixelOffset is at most bmpFile.size() here, so the subtraction cannot wrap.
    if (!PixelsFit(layout, bmpFile.size() - pixelOffset, error))
        return false;
    // For example, a 40-byte header with 256 colors gives layout.pixelOffset 1064: a file pixel
    // offset of 1078 is gap 0, and 1082 leaves a 4-byte gap that is dropped.
    const uint64_t gap = pixelOffset - kBmpFileHeaderSize - layout.pixelOffset;
    // The profile's offset counts from the header, so removing a gap would misplace it.
    if (gap > 0 && layout.embeddedProfile)
        return Fail(error, "unsupported: a gap before the pixels together with an embedded color profile");
    // The headers and table are copied, then the pixels from the file's offset onward, which skips
    // any gap.
    dib.assign(body.substr(0, layout.pixelOffset));
    dib.append(bmpFile, pixelOffset, std::string::npos);
    return true;
}

// Uses the same layout checks as the reverse direction; the error text is discarded, and bmpFile
// is untouched on failure.
bool DibToBmpFile(const std::string& dib, std::string& bmpFile)
{
    DibLayout layout;
    std::string error;
    if (!ReadDibLayout(dib, layout, error) || !PixelsFit(layout, dib.size() - layout.pixelOffset, error))
        return false;
    // The file header's 32-bit size field limits the whole file to 2^32 - 1 bytes.
    const uint64_t fileSize = kBmpFileHeaderSize + dib.size();
    if (fileSize > std::numeric_limits<uint32_t>::max())
        return false;
    bmpFile.assign("BM");
    AppendLe32(bmpFile, static_cast<uint32_t>(fileSize));
    AppendLe32(bmpFile, 0);  // two reserved 16-bit fields
    // The offset is the 14-byte file header plus the DIB's headers and table, for example 14 + 40
    // + 1024 = 1078 for an 8-bit DIB.
    AppendLe32(bmpFile, static_cast<uint32_t>(kBmpFileHeaderSize + layout.pixelOffset));
    bmpFile += dib;
    return true;
}

bool IcoFileToResources(const std::string& icoFile, uint16_t firstIconId, std::string& group,
                        std::vector<std::string>& images, std::string& error)
{
    uint16_t count = 0;
    if (!ReadIconDirectory(icoFile, kIconDirEntrySize, count, error))
        return false;
    // count is at least 1 here. firstIconId 65535 with 1 image ends at 65535 and passes; with 2
    // images it ends at 65536 and is rejected.
    if (uint32_t{firstIconId} + count - 1 > std::numeric_limits<uint16_t>::max())
        return Fail(error, "icon ids from " + std::to_string(firstIconId) + " run past 65535");
    // No image may start inside the 16-byte entries.
    const uint64_t directoryEnd = kIconDirSize + uint64_t{count} * kIconDirEntrySize;
    std::string newGroup = icoFile.substr(0, kIconDirSize);
    std::vector<std::string> newImages;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = kIconDirSize + size_t{i} * kIconDirEntrySize;
        // Read into 64 bits so that offset + size below cannot wrap.
        const uint64_t size = LoadLe32(icoFile, entry + 8);
        const uint64_t offset = LoadLe32(icoFile, entry + 12);
        const std::string which = "icon image " + std::to_string(i + 1) + ": ";
        if (size == 0)
            return Fail(error, which + "empty");
        if (offset < directoryEnd)
            return Fail(error, which + "its offset points into the icon directory");
        if (offset + size > icoFile.size())
            return Fail(error, which + "it lies beyond the end of the file");
        // 12 kept bytes plus the 2-byte id make each group entry the 14 bytes that kGroupEntrySize
        // expects.
        newGroup.append(icoFile, entry, kIconEntryFieldsKept);
        AppendLe16(newGroup, static_cast<uint16_t>(firstIconId + i));
        newImages.push_back(icoFile.substr(offset, size));
    }
    // Outputs are replaced only once every entry has passed; a failure leaves group and images as
    // they were.
    group = std::move(newGroup);
    images = std::move(newImages);
    return true;
}

bool IconResourcesToIcoFile(const std::string& group, const std::vector<std::string>& images, std::string& icoFile)
{
    uint16_t count = 0;
    std::string error;
    if (!ReadIconDirectory(group, kGroupEntrySize, count, error))
        return false;
    // The group must be exactly the directory plus its entries, with exactly one image per entry.
    if (group.size() != kIconDirSize + size_t{count} * kGroupEntrySize || images.size() != count)
        return false;
    std::string file = group.substr(0, kIconDirSize);
    // Images follow the 16-byte .ico entries. For example, two images of 100 and 200 bytes start
    // at 6 + 32 = 38 and at 138.
    uint64_t offset = kIconDirSize + uint64_t{count} * kIconDirEntrySize;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = kIconDirSize + size_t{i} * kGroupEntrySize;
        // The entry's size must describe its image, or the file would misplace the rest.
        if (images[i].empty() || LoadLe32(group, entry + 8) != images[i].size())
            return false;
        file.append(group, entry, kIconEntryFieldsKept);
        // offset still holds this image's start, because the size is added after the write.
        AppendLe32(file, static_cast<uint32_t>(offset));
        offset += images[i].size();
        // The check comes after adding, so the end of the last image must also fit the 32-bit
        // field.
        if (offset > std::numeric_limits<uint32_t>::max())
            return false;
    }
    // Appended in entry order, so each image lands at the offset written for it.
    for (const std::string& image : images)
        file += image;
    icoFile = std::move(file);
    return true;
}

}  // namespace haulmark
