/*
 * Checks resource stamping of Windows programs. ResourceUpdate writes items into a copy of the
 * marker program, and both the system's own look-up (through SystemFinds) and ResourceImage read
 * them back. Each fixture test starts from a fresh copy made in SetUp. The tests cover language
 * 0x1009 as the default and preferred language, discarding, appended overlays, refused files and
 * loading the running program itself.
 */
#include <gtest/gtest.h>

#include "platform/ElfResources.h"
#include "WindowsTestSupport.h"

namespace haulmark {
namespace {

using test::MarkerProgram;
using test::ReadWholeFile;
using test::ScratchFolder;
using test::WaitForFile;
using test::WriteWholeFile;

// What the system's own look-up finds in a file loaded as data, for one
// language exactly.
std::string SystemFinds(const std::string& path, uint32_t type, uint32_t id, WORD language)
{
    // LOAD_LIBRARY_AS_DATAFILE maps the file for its resources without running any of its code.
    const HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return "(not loaded)";
    // Distinct strings separate "file not loaded" and "item not found" from an item whose data is
    // empty.
    std::string data = "(none)";
    const HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(id), language);
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    if (loaded)
        data.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    FreeLibrary(module);
    return data;
}

class WindowsResources : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CopyFileA(MarkerProgram().c_str(), copy_.c_str(), FALSE)); }

    ScratchFolder folder_;
    // Members are initialised in declaration order, so folder_ exists before copy_ asks it for a
    // path.
    const std::string copy_ = folder_.File("product.exe");
};

TEST_F(WindowsResources, WrittenItemsReadBackWithLanguage0x1009AndTheProgramStillRuns)
{
    ResourceUpdate update;
    ASSERT_TRUE(update.Begin(copy_)) << update.Error();
    EXPECT_FALSE(update.HasOverlay());
    // The length is given explicitly so the embedded NUL survives: 14 + 1 + 6 + 1 = 22 bytes.
    const std::string block("<ResourceData>\0binary\xff", 22);
    ASSERT_TRUE(update.Write(kRtString, 7, block));
    ASSERT_TRUE(update.Write(kRtBitmap, 5, "DIB"));
    ASSERT_TRUE(update.Write(kRtString, 7, "replaced first"));
    // Writing the same type and id again replaces the earlier data, so block is what ends up
    // committed.
    ASSERT_TRUE(update.Write(kRtString, 7, block));
    std::string held;
    ASSERT_TRUE(update.Find(kRtString, 7, held));
    EXPECT_EQ(held, block);
    ASSERT_TRUE(update.Commit()) << update.Error();
    EXPECT_FALSE(update.IsOpen());

    EXPECT_EQ(SystemFinds(copy_, kRtString, 7, 0x1009), block);
    EXPECT_EQ(SystemFinds(copy_, kRtBitmap, 5, 0x1009), "DIB");
    // Items written without a language go in under 0x1009 only, so a look-up for 0x0409 finds
    // nothing.
    EXPECT_EQ(SystemFinds(copy_, kRtString, 7, 0x0409), "(none)");

    ResourceImage image;
    ASSERT_TRUE(image.LoadFile(copy_));
    std::string data;
    ASSERT_TRUE(image.Find(kRtString, 7, data));
    EXPECT_EQ(data, block);
    EXPECT_FALSE(image.Find(kRtString, 8, data));

    const std::string marker = folder_.File("ran");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The marker program writes every argument after the marker path, one per line, so a run that
    // worked leaves "stamped\n".
    std::string commandLine = "\"" + copy_ + "\" \"" + marker + "\" stamped";
    ASSERT_TRUE(CreateProcessA(copy_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    WaitForSingleObject(process.hProcess, 10000);
    // If the process has not finished within 10 s, its exit code is nonzero and the check fails.
    DWORD exitCode = 99;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(ReadWholeFile(marker), "stamped\n");
}

// A look-up takes language 0x1009 before any other of the same item.
TEST_F(WindowsResources, LookUpPrefersLanguage0x1009)
{
    ResourceUpdate update;
    ASSERT_TRUE(update.Begin(copy_));
    ASSERT_TRUE(update.Write(kRtString, 3, "us", 0x0409));
    ASSERT_TRUE(update.Write(kRtString, 3, "ca", 0x1009));
    // Item 4 exists only under 0x0409, so the look-up below falls back to it.
    ASSERT_TRUE(update.Write(kRtString, 4, "only us", 0x0409));
    ASSERT_TRUE(update.Commit());
    ResourceImage image;
    ASSERT_TRUE(image.LoadFile(copy_));
    std::string data;
    ASSERT_TRUE(image.Find(kRtString, 3, data));
    EXPECT_EQ(data, "ca");
    ASSERT_TRUE(image.Find(kRtString, 4, data));
    EXPECT_EQ(data, "only us");
}

TEST_F(WindowsResources, DiscardLeavesTheFileAlone)
{
    const std::string before = ReadWholeFile(copy_);
    {
        ResourceUpdate update;
        ASSERT_TRUE(update.Begin(copy_));
        ASSERT_TRUE(update.Write(kRtString, 1, "never written"));
        update.Discard();
        // After Discard the update is closed, and further writes are refused.
        EXPECT_FALSE(update.Write(kRtString, 1, "closed"));
    }
    {
        // Destroyed without Commit, the update leaves the file unchanged.
        ResourceUpdate update;  // dropped open
        ASSERT_TRUE(update.Begin(copy_));
        ASSERT_TRUE(update.Write(kRtString, 1, "never written"));
    }
    EXPECT_EQ(ReadWholeFile(copy_), before);
}

// Whether the system then keeps the appended bytes is its own affair (Wine
// keeps them); the stamping takes another way for such files.
TEST_F(WindowsResources, AnAppendedOverlayIsSeen)
{
    const std::string program = ReadWholeFile(copy_);
    ASSERT_TRUE(WriteWholeFile(copy_, program + "appended payload"));
    ResourceUpdate update;
    ASSERT_TRUE(update.Begin(copy_));
    EXPECT_TRUE(update.HasOverlay());
    // 16 is the length of "appended payload".
    EXPECT_EQ(update.FileSize(), program.size() + 16);
    ASSERT_TRUE(update.Write(kRtString, 1, "x"));
    ASSERT_TRUE(update.Commit());
    EXPECT_EQ(SystemFinds(copy_, kRtString, 1, 0x1009), "x");
}

TEST_F(WindowsResources, FilesThatAreNotProgramsAreRefused)
{
    const std::string text = folder_.File("notes.txt");
    // The file starts like a program with "MZ" but is not one, so it is refused as UnsuitableFile,
    // while a missing file is reported as SystemError.
    ASSERT_TRUE(WriteWholeFile(text, std::string("MZ") + std::string(200, 'x')));
    ResourceUpdate update;
    EXPECT_FALSE(update.Begin(text));
    EXPECT_EQ(update.FailureKind(), ResourceUpdate::Failure::UnsuitableFile);
    EXPECT_FALSE(update.Begin(folder_.File("missing.exe")));
    EXPECT_EQ(update.FailureKind(), ResourceUpdate::Failure::SystemError);
    ResourceImage image;
    EXPECT_FALSE(image.LoadFile(text));
    EXPECT_FALSE(image.IsLoaded());
}

TEST(WindowsOwnResources, TheRunningProgramLoads)
{
    ResourceImage image;
    // Reads the resources of the test program that is running.
    ASSERT_TRUE(image.LoadOwnModule());
    EXPECT_TRUE(image.IsLoaded());
}

}  // namespace
}  // namespace haulmark
