/*
 * Checks the built program both as a file and as a running process. The resource test reads the
 * program's embedded bitmap, icon group and icons through ResourceImage and compares them byte for
 * byte with the files in the resource folder. It also checks that the program carries no string
 * blocks with ids 1 to 31. The run tests start the program with the console front end chosen, or
 * with the graphical one asked for in a build without it, and accept exit status 0 or 1.
 */
#include <cstdlib>
#include <optional>
#include <gtest/gtest.h>

#include "platform/ElfResources.h"
#include "config/ImageFiles.h"
#include "support/ScopedEnv.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace haulmark::test {
namespace {

uint32_t U16(const std::string& bytes, size_t at)
{
    return uint8_t(bytes.at(at)) | uint32_t(uint8_t(bytes.at(at + 1))) << 8;
}

// Two 16-bit halves, low half first, make a little-endian 32-bit value.
uint32_t U32(const std::string& bytes, size_t at) { return U16(bytes, at) | U16(bytes, at + 2) << 16; }

constexpr const char* kProgram = HAULMARK_PROGRAM;

TEST(Program, CarriesItsBannerAndIcon)
{
    ResourceImage image;
    ASSERT_TRUE(image.LoadFile(kProgram));

    std::string dib;
    ASSERT_TRUE(image.Find(kRtBitmap, 5, dib));
    // The resource holds the bitmap file without its 14-byte file header, so the offsets below are
    // into the info header that starts the resource.
    EXPECT_EQ(dib, ReadFileBytes(std::string(HAULMARK_RES_DIR) + "/banner.bmp").substr(14));
    EXPECT_EQ(U32(dib, 4), 500u);  // width
    EXPECT_EQ(U32(dib, 8), 57u);   // height
    EXPECT_EQ(U16(dib, 14), 24u);  // bits a pixel

    std::string group;
    ASSERT_TRUE(image.Find(kRtGroupIcon, 1, group));
    // Offset 4 of an icon group holds its image count, and each 14-byte entry follows from offset
    // 6.
    ASSERT_EQ(U16(group, 4), 2u);  // images
    std::vector<std::string> images;
    for (size_t entry = 0; entry < 2; ++entry) {
        const size_t at = 6 + entry * 14;
        EXPECT_EQ(uint8_t(group.at(at)), entry == 0 ? 16 : 32);  // width
        EXPECT_EQ(U16(group, at + 6), 32u);                      // bits a pixel
        std::string icon;
        // The entry's last two bytes, at offset 12, give the id of the icon resource that holds
        // its image.
        ASSERT_TRUE(image.Find(kRtIcon, U16(group, at + 12), icon));
        images.push_back(icon);
    }
    std::string ico;
    // The group and its images, rebuilt as an .ico file, must match the icon file byte for byte.
    ASSERT_TRUE(IconResourcesToIcoFile(group, images, ico));
    EXPECT_EQ(ico, ReadFileBytes(std::string(HAULMARK_RES_DIR) + "/haulmark.ico"));

    // Only the images: no configuration block.
    std::string block;
    for (uint32_t id = 1; id <= 31; ++id)
        EXPECT_FALSE(image.Find(kRtString, id, block)) << id;
}

TEST(Program, RunsOnTheTerminalAndEnds)
{
    ScopedEnv ui("HAULMARK_UI", "console");
    const CommandResult run = RunCapturing({kProgram});  // input from /dev/null
    // With no input the program is expected to end by itself with status 0 or 1.
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.out << run.err;
}

#ifndef HAULMARK_WITH_WX
TEST(Program, AskedForTheMissingGuiUsesTheTerminal)
{
    ScopedEnv ui("HAULMARK_UI", "gui");
    const CommandResult asked = RunCapturing({kProgram});
    EXPECT_NE(asked.err.find("haulmark: this build has no graphical front end; using the terminal\n"),
              std::string::npos)
        << asked.err;
    EXPECT_TRUE(asked.status == 0 || asked.status == 1) << asked.status;

    // A display alone is no request: the fall-back is quiet.
    ScopedEnv noUi("HAULMARK_UI", std::nullopt);
    // DISPLAY set without HAULMARK_UI must not print the fall-back notice.
    ScopedEnv display("DISPLAY", ":99");
    const CommandResult quiet = RunCapturing({kProgram});
    EXPECT_EQ(quiet.err.find("graphical front end"), std::string::npos) << quiet.err;
    EXPECT_TRUE(quiet.status == 0 || quiet.status == 1) << quiet.status;
}
#endif

}  // namespace
}  // namespace haulmark::test
