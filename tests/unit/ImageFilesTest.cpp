/*
 * Tests that bitmap and icon files convert to resource form and back byte for byte, and that
 * damaged input is refused with nothing written to the outputs. The helpers lay out BMP files,
 * DIBs, .ico files and icon groups little-endian, independently of the code under test. A BMP file
 * is a 14-byte file header followed by the DIB; converting back must rebuild that header with the
 * pixels right after the header and color table. An .ico file becomes a group whose entries carry
 * consecutive ids from firstId, plus one string per image.
 */
#include <gtest/gtest.h>

#include "config/ImageFiles.h"
#include "support/TempDir.h"

namespace haulmark {
namespace {

// Low byte first, e.g. 0x1234 gives "\x34\x12"; U32 is two such halves, low half first.
std::string U16(uint16_t value) { return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)}; }
std::string U32(uint32_t value) { return U16(static_cast<uint16_t>(value)) + U16(static_cast<uint16_t>(value >> 16)); }

// Reads four little-endian bytes by starting from the top byte at offset + 3 and shifting each
// lower byte in.
uint32_t U32At(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

// ---- Bitmaps -----------------------------------------------------------------

struct BitmapShape {
    // The defaults describe a 2x2 uncompressed 24-bit image with no colors-used count.
    int32_t width = 2;
    int32_t height = 2;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
};

std::string InfoHeader(const BitmapShape& shape)
{
    // The 40-byte info header: size 40, width, height, one plane, bit count, compression, image
    // size 0, 2835 pixels per metre on both axes, colors used, important colors 0.
    return U32(40) + U32(static_cast<uint32_t>(shape.width)) + U32(static_cast<uint32_t>(shape.height)) + U16(1) +
           U16(shape.bitCount) + U32(shape.compression) + U32(0) + U32(2835) + U32(2835) + U32(shape.colorsUsed) +
           U32(0);
}

// A BMP file as an image editor writes it, laid out independently of the
// code under test: colorTable holds the palette and any masks.
std::string BmpFile(const std::string& dibHeader, const std::string& colorTable, const std::string& pixels,
                    uint32_t gap = 0)
{
    // With the default header, no table and no gap this is 14 + 40 = 54, and 16 pixel bytes make
    // the file 70 bytes long.
    const uint32_t pixelOffset = static_cast<uint32_t>(14 + dibHeader.size() + colorTable.size() + gap);
    const uint32_t fileSize = static_cast<uint32_t>(pixelOffset + pixels.size());
    return "BM" + U32(fileSize) + U32(0) + U32(pixelOffset) + dibHeader + colorTable + std::string(gap, '\xee') +
           pixels;
}

// rowBytes must already be padded to four bytes: a 2-pixel 24-bit row is 6 bytes, padded to 8.
std::string Pixels(size_t rowBytes, size_t rows) { return test::PatternBytes(rowBytes * rows, 11); }

TEST(BmpFiles, ConvertToDibsAndBackByteForByte)
{
    // A 12-byte core header: size 12, 16-bit width and height of 2, one plane, 24 bits.
    const std::string core24 = U32(12) + U16(2) + U16(2) + U16(1) + U16(24);
    // Row sizes follow the four-byte padding: 3 pixels at 1 bit take 4 bytes, 5 at 8 bits take 8.
    // Compression 3 carries three 4-byte masks, compression 6 four.
    const struct {
        const char* name;
        std::string bmp;
    } cases[] = {
        {"2x2, 24-bit", BmpFile(InfoHeader({}), "", Pixels(8, 2))},
        {"2x2, 24-bit, top-down", BmpFile(InfoHeader({2, -2, 24, 0, 0}), "", Pixels(8, 2))},
        {"3x2, 1-bit, full palette", BmpFile(InfoHeader({3, 2, 1, 0, 0}), test::PatternBytes(2 * 4), Pixels(4, 2))},
        {"5x1, 8-bit, 3 colors used", BmpFile(InfoHeader({5, 1, 8, 0, 3}), test::PatternBytes(3 * 4), Pixels(8, 1))},
        {"2x2, 4-bit, 16 colors", BmpFile(InfoHeader({2, 2, 4, 0, 0}), test::PatternBytes(16 * 4), Pixels(4, 2))},
        {"2x2, 32-bit bit fields", BmpFile(InfoHeader({2, 2, 32, 3, 0}), test::PatternBytes(12), Pixels(8, 2))},
        {"2x2, 16-bit alpha bit fields", BmpFile(InfoHeader({2, 2, 16, 6, 0}), test::PatternBytes(16), Pixels(4, 2))},
        {"2x2, 24-bit, core header", BmpFile(core24, "", Pixels(8, 2))},
    };
    for (const auto& c : cases) {
        std::string dib, error;
        ASSERT_TRUE(BmpFileToDib(c.bmp, dib, error)) << c.name << ": " << error;
        // The DIB is exactly the file without its 14-byte file header.
        EXPECT_TRUE(dib == c.bmp.substr(14)) << c.name;
        std::string bmp;
        ASSERT_TRUE(DibToBmpFile(dib, bmp)) << c.name;
        // The offset at byte 10 is printed on a mismatch, since a wrong pixel offset is the
        // likeliest difference.
        EXPECT_TRUE(bmp == c.bmp) << c.name << ": pixel offset " << U32At(bmp, 10) << ", expected "
                                  << U32At(c.bmp, 10);
    }
}

// Six filler bytes push the pixels from offset 54 to 60; the DIB drops them, so rebuilding gives
// the gapless file with offset 54.
TEST(BmpFiles, AGapBeforeThePixelsIsLeftOutOfTheDib)
{
    const std::string header = InfoHeader({});
    const std::string pixels = Pixels(8, 2);
    std::string dib, error;
    ASSERT_TRUE(BmpFileToDib(BmpFile(header, "", pixels, 6), dib, error)) << error;
    EXPECT_EQ(dib, header + pixels);
    std::string bmp;
    ASSERT_TRUE(DibToBmpFile(dib, bmp));
    EXPECT_EQ(bmp, BmpFile(header, "", pixels));
}

TEST(BmpFiles, DamagedFilesAreRefusedWithAReason)
{
    const std::string header = InfoHeader({});
    const std::string good = BmpFile(header, "", Pixels(8, 2));
    // Offsets used below: 2 file size, 10 pixel offset, 14 header size, 18 width, 22 height, 26
    // planes, 30 compression, 46 colors used.
    auto withU32 = [&](size_t offset, uint32_t value) {
        return good.substr(0, offset) + U32(value) + good.substr(offset + 4);
    };
    const struct {
        const char* name;
        std::string bmp;
    } cases[] = {
        {"empty", ""},
        {"not BM", "XY" + good.substr(2)},
        {"file header only", good.substr(0, 14)},
        {"cut short against its declared size", good.substr(0, good.size() - 1)},
        {"pixels cut short", withU32(2, 0).substr(0, good.size() - 1)},
        {"unknown header size", withU32(14, 41)},
        {"header beyond the end", withU32(2, 0).substr(0, 30)},
        {"pixel offset into the header", withU32(10, 20)},
        {"pixel offset beyond the end", withU32(10, 0xfffffff0)},
        {"two planes", good.substr(0, 26) + U16(2) + good.substr(28)},
        {"zero width", withU32(18, 0)},
        {"zero height", withU32(22, 0)},
        {"huge width", withU32(18, 0x7fffffff)},
        {"most negative height", withU32(22, 0x80000000)},
        {"unknown compression", withU32(30, 9)},
        {"bit fields at 24 bits", withU32(30, 3)},
        {"color table beyond the end", withU32(46, 0x40000000)},
    };
    for (const auto& c : cases) {
        // Each refusal must leave the output as it was and give a non-empty reason.
        std::string dib = "stale", error;
        EXPECT_FALSE(BmpFileToDib(c.bmp, dib, error)) << c.name;
        EXPECT_EQ(dib, "stale") << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(BmpFiles, DamagedDibsAreNotConverted)
{
    // The palette case declares 8 bits with no colors-used count, yet only 8 pixel bytes follow
    // its header.
    const std::string dib = InfoHeader({}) + Pixels(8, 2);
    const struct {
        const char* name;
        std::string dib;
    } cases[] = {
        {"empty", ""},
        {"header cut short", dib.substr(0, 20)},
        {"pixels cut short", dib.substr(0, dib.size() - 1)},
        {"palette beyond the end", InfoHeader({2, 2, 8, 0, 0}) + Pixels(4, 2)},
    };
    for (const auto& c : cases) {
        std::string bmp = "stale";
        EXPECT_FALSE(DibToBmpFile(c.dib, bmp)) << c.name;
    }
}

// ---- Icons ---------------------------------------------------------------------

struct IconImage {
    // The PNG image in kTwoImages has width and height 0, as .ico entries use for 256.
    uint8_t width, height, colors;
    uint16_t bitCount;
    std::string data;
};

std::string EntryFields(const IconImage& image)
{
    // The 12 bytes an .ico directory entry and a group entry share: width, height, colors, a zero
    // byte, one plane, bit count and the image's byte size.
    return std::string{static_cast<char>(image.width), static_cast<char>(image.height),
                       static_cast<char>(image.colors), '\0'} +
           U16(1) + U16(image.bitCount) + U32(static_cast<uint32_t>(image.data.size()));
}

// An .ico file with its images right after the directory, in entry order.
std::string IcoFile(const std::vector<IconImage>& images)
{
    // Reserved 0, type 1 and the count. Images start after 16-byte entries: with two images the
    // first is at 38 and the second at 38 + 300 = 338.
    std::string file = U16(0) + U16(1) + U16(static_cast<uint16_t>(images.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const IconImage& image : images) {
        file += EntryFields(image) + U32(offset);
        offset += static_cast<uint32_t>(image.data.size());
    }
    for (const IconImage& image : images)
        file += image.data;
    return file;
}

std::string IconGroup(const std::vector<IconImage>& images, uint16_t firstId)
{
    // Group entries are 14 bytes, ending in a 16-bit id; ids run firstId, firstId + 1, and so on.
    std::string group = U16(0) + U16(1) + U16(static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i)
        group += EntryFields(images[i]) + U16(static_cast<uint16_t>(firstId + i));
    return group;
}

const std::vector<IconImage> kOneImage = {{16, 16, 0, 32, test::PatternBytes(104, 21)}};
const std::vector<IconImage> kTwoImages = {{32, 32, 0, 32, test::PatternBytes(300, 22)},
                                           {0, 0, 0, 32, "\x89PNG\r\n\x1a\n" + test::PatternBytes(57, 23)}};

TEST(IcoFiles, ConvertToGroupAndImagesAndBackByteForByte)
{
    const struct {
        const char* name;
        std::vector<IconImage> images;
        uint16_t firstId;
    } cases[] = {
        {"one image", kOneImage, 1},
        {"two images", kTwoImages, 7},
        {"ids up to the last", kTwoImages, 65534},
    };
    for (const auto& c : cases) {
        const std::string ico = IcoFile(c.images);
        std::string group, error;
        std::vector<std::string> images;
        ASSERT_TRUE(IcoFileToResources(ico, c.firstId, group, images, error)) << c.name << ": " << error;
        EXPECT_EQ(group, IconGroup(c.images, c.firstId)) << c.name;
        ASSERT_EQ(images.size(), c.images.size()) << c.name;
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(images[i], c.images[i].data) << c.name << " image " << i;

        std::string back;
        ASSERT_TRUE(IconResourcesToIcoFile(group, images, back)) << c.name;
        EXPECT_EQ(back, ico) << c.name;
    }
}

TEST(IcoFiles, DamagedFilesAreRefusedWithAReason)
{
    const std::string good = IcoFile(kTwoImages);
    auto withU16 = [&](size_t offset, uint16_t value) {
        return good.substr(0, offset) + U16(value) + good.substr(offset + 2);
    };
    auto withU32 = [&](size_t offset, uint32_t value) {
        return good.substr(0, offset) + U32(value) + good.substr(offset + 4);
    };
    // The second entry's size field is at 30 and its offset field at 34.
    const size_t second = 6 + 16;  // the second directory entry
    const struct {
        const char* name;
        std::string ico;
        uint16_t firstId;
    } cases[] = {
        {"empty", "", 1},
        {"directory header cut short", good.substr(0, 5), 1},
        {"reserved field set", withU16(0, 1), 1},
        {"a cursor", withU16(2, 2), 1},
        {"no images", withU16(4, 0), 1},
        {"entries cut short", good.substr(0, 6 + 16 + 10), 1},
        {"more entries than the file holds", withU16(4, 40), 1},
        {"empty image", withU32(second + 8, 0), 1},
        {"image beyond the end", withU32(second + 8, 66), 1},
        {"image offset beyond the end", withU32(second + 12, 0xfffffff0), 1},
        {"image offset plus size wraps around", withU32(second + 8, 0x20).substr(0, second + 12) + U32(0xfffffff0) +
                                                    good.substr(second + 16), 1},
        {"image offset inside the directory", withU32(second + 12, 20), 1},
        {"ids run past 65535", good, 65535},
    };
    for (const auto& c : cases) {
        std::string group = "stale", error;
        std::vector<std::string> images = {"stale"};
        EXPECT_FALSE(IcoFileToResources(c.ico, c.firstId, group, images, error)) << c.name;
        // A refused file must give a reason and leave the group untouched.
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(group, "stale") << c.name;
    }
}

TEST(IcoFiles, GroupAndImagesThatDisagreeAreNotWritten)
{
    // A pair known to convert, so each case below differs from a good one in a single way.
    const std::string group = IconGroup(kTwoImages, 1);
    const std::vector<std::string> images = {kTwoImages[0].data, kTwoImages[1].data};
    std::string ico;
    ASSERT_TRUE(IconResourcesToIcoFile(group, images, ico));
    const struct {
        const char* name;
        std::string group;
        std::vector<std::string> images;
    } cases[] = {
        {"an image missing", group, {images[0]}},
        {"an image too many", group, {images[0], images[1], images[1]}},
        {"an image of another size", group, {images[0], images[1] + "x"}},
        {"group with trailing bytes", group + "xx", images},
        {"group cut short", group.substr(0, group.size() - 1), images},
        {"group of a cursor", group.substr(0, 2) + U16(2) + group.substr(4), images},
        {"group of no images", group.substr(0, 4) + U16(0), {}},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        EXPECT_FALSE(IconResourcesToIcoFile(c.group, c.images, out)) << c.name;
        EXPECT_EQ(out, "stale") << c.name;
    }
}

}  // namespace
}  // namespace haulmark
