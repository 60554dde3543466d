/*
 * Checks the Windows build of the file layer. This covers exclusive opens that refuse writers but
 * admit readers, moving and deleting a held file, positioned reads and writes with truncation,
 * classification of open failures, atomic writes, path helpers, free disk space and the tick
 * clock. Each test works in its own ScratchFolder. Where Wine reports less than Windows does, the
 * check is left out.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "WindowsTestSupport.h"

namespace haulmark {
namespace {

using test::ReadWholeFile;
using test::ScratchFolder;
using test::WriteWholeFile;

// A partial file held by one transfer refuses every other writer, a second
// transfer's exclusive open among them, and is not emptied by it.
TEST(WindowsFile, ExclusiveOpenRefusesOtherWritersButLetsReadersIn)
{
    ScratchFolder folder;
    const std::string path = folder.File("product.partial");
    ASSERT_TRUE(WriteWholeFile(path, "kept bytes"));
    File held;
    // The last argument asks for the exclusive open, the same flag the cases below pass as
    // exclusive.
    ASSERT_TRUE(held.Open(path, File::Mode::OpenExisting, nullptr, true));

    // Another transfer and any other writer are refused; a reader (the
    // owner looking at a finished file the transfer still holds) gets in.
    struct Case {
        File::Mode mode;
        bool exclusive;
        bool opens;
    } cases[] = {{File::Mode::CreateAlways, true, false},
                 {File::Mode::OpenOrCreate, true, false},
                 {File::Mode::OpenExisting, false, false},
                 {File::Mode::ReadOnly, false, true}};
    for (const Case& c : cases) {
        File second;
        FileError error = FileError::None;
        EXPECT_EQ(second.Open(path, c.mode, &error, c.exclusive), c.opens) << int(c.mode) << " " << c.exclusive;
        EXPECT_EQ(error, c.opens ? FileError::None : FileError::Busy);
        if (c.opens) {
            // Ten bytes, the length of "kept bytes".
            char bytes[10];
            ASSERT_TRUE(second.ReadExact(bytes, sizeof bytes));
            EXPECT_EQ(std::string(bytes, sizeof bytes), "kept bytes");
        }
    }
    held.Close();
    EXPECT_EQ(ReadWholeFile(path), "kept bytes");
    File after;
    // After Close the exclusive hold is gone, so a fresh exclusive open succeeds.
    EXPECT_TRUE(after.Open(path, File::Mode::OpenExisting, nullptr, true));
}

// The holder removes or moves the file before it lets it go, as the Linux
// layer's lock allows; nobody else gets in meanwhile.
TEST(WindowsFile, TheHolderMovesAndDeletesWhatItHolds)
{
    ScratchFolder folder;
    const std::string partial = folder.File("product.partial"), product = folder.File("product.exe");
    ASSERT_TRUE(WriteWholeFile(partial, "whole download"));
    File held;
    ASSERT_TRUE(held.Open(partial, File::Mode::OpenExisting, nullptr, true));
    ASSERT_TRUE(MoveFile(partial, product));
    File other;
    FileError error = FileError::None;
    // The hold follows the file to its new name: an exclusive open of product.exe is still refused
    // as Busy.
    EXPECT_FALSE(other.Open(product, File::Mode::OpenExisting, &error, true));
    EXPECT_EQ(error, FileError::Busy);
    EXPECT_FALSE(held.IsUnlinked());
    // Windows then reports the deletion as pending (IsUnlinked); Wine does
    // not, so that is not checked here.
    EXPECT_TRUE(DeleteFile(product));
    // Only once the holder closes does the pending deletion take effect, so both names are gone
    // afterwards.
    held.Close();
    EXPECT_FALSE(FileExists(product));
    EXPECT_FALSE(FileExists(partial));
}

TEST(WindowsFile, ReadsWritesSeeksAndTruncatesKeepingPosition)
{
    ScratchFolder folder;
    const std::string path = folder.File("data");
    File file;
    FileError error = FileError::Other;
    ASSERT_TRUE(file.Open(path, File::Mode::CreateAlways, &error));
    EXPECT_EQ(error, FileError::None);
    ASSERT_TRUE(file.WriteAll("0123456789", 10));
    EXPECT_EQ(file.Size(), 10);
    ASSERT_TRUE(file.Truncate(4));
    ASSERT_TRUE(file.WriteAll("X", 1));  // at 10, as ftruncate leaves it
    // 10 + 1 = 11: the write at position 10 extends the file past the 4 bytes left by Truncate.
    EXPECT_EQ(file.Size(), 11);
    ASSERT_TRUE(file.Seek(1));
    char read[3] = {};
    ASSERT_TRUE(file.ReadExact(read, 3));
    EXPECT_EQ(std::string(read, 3), "123");
    ASSERT_TRUE(file.Seek(10));
    // Position 10 in an 11-byte file leaves one byte, so a read of two fails.
    EXPECT_FALSE(file.ReadExact(read, 2));  // one byte left
    EXPECT_TRUE(file.Sync());
    EXPECT_FALSE(file.IsUnlinked());
}

TEST(WindowsFile, ClassifiesOpenFailures)
{
    ScratchFolder folder;
    File file;
    FileError error = FileError::None;
    EXPECT_FALSE(file.Open(folder.File("missing"), File::Mode::ReadOnly, &error));
    EXPECT_EQ(error, FileError::NotFound);
    // A missing parent folder is classified as NotFound, the same as a missing file.
    EXPECT_FALSE(file.Open(folder.File("no-folder\\file"), File::Mode::CreateAlways, &error));
    EXPECT_EQ(error, FileError::NotFound);
}

TEST(WindowsFileSystem, MovesReplacingTheTargetAndDeletes)
{
    ScratchFolder folder;
    const std::string from = folder.File("from"), to = folder.File("to");
    ASSERT_TRUE(WriteWholeFile(from, "new"));
    ASSERT_TRUE(WriteWholeFile(to, "old"));
    FileError error = FileError::Other;
    ASSERT_TRUE(MoveFile(from, to, &error));
    EXPECT_EQ(error, FileError::None);
    EXPECT_FALSE(FileExists(from));
    EXPECT_EQ(ReadWholeFile(to), "new");
    // The second move fails because the source is already gone.
    EXPECT_FALSE(MoveFile(from, to, &error));
    EXPECT_EQ(error, FileError::NotFound);
    EXPECT_TRUE(ExistsAsFile(to));
    EXPECT_TRUE(IsFolder(folder.Path()));
    EXPECT_FALSE(ExistsAsFile(folder.Path()));
    EXPECT_TRUE(DeleteFile(to));
    EXPECT_TRUE(DeleteFile(to));  // gone counts as deleted
    EXPECT_FALSE(FileExists(to));
}

TEST(WindowsFileSystem, WritesAtomicallyAndReadsSmallFiles)
{
    ScratchFolder folder;
    const std::string path = folder.File("settings.xml");
    ASSERT_TRUE(WriteFileAtomically(path, "first", true));
    ASSERT_TRUE(WriteFileAtomically(path, "second", false));
    std::string bytes;
    ASSERT_TRUE(ReadSmallRegularFile(path, 100, bytes));
    EXPECT_EQ(bytes, "second");
    // "second" is 6 bytes, which is over the limit of 5, so the read is refused.
    EXPECT_FALSE(ReadSmallRegularFile(path, 5, bytes));
    // A folder is not a regular file, so reading it fails.
    EXPECT_FALSE(ReadSmallRegularFile(folder.Path(), 100, bytes));
}

TEST(WindowsFileSystem, NamesAnOpenFileAndSplitsPaths)
{
    ScratchFolder folder;
    const std::string path = folder.File("named");
    File file;
    ASSERT_TRUE(file.Open(path, File::Mode::CreateAlways));
    // Compared without regard to case, since the path the system reports for the handle may differ
    // in letter case from the one given.
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, DescriptorPath(file.Descriptor()).c_str(), -1,
                             path.c_str(), -1),
              CSTR_EQUAL)
        << DescriptorPath(file.Descriptor()) << " for " << path;
    EXPECT_EQ(kPathSeparator, '\\');
    EXPECT_EQ(FileNameOf("C:\\a\\b.exe"), "b.exe");
    // The name after the last separator is taken, whether that is "\" or "/".
    EXPECT_EQ(FileNameOf("http://host/x/setup.msi"), "setup.msi");
    EXPECT_EQ(CurrentDirectory(), test::OwnFolder());
}

TEST(WindowsFileSystem, FreeSpaceIsPositive)
{
    ScratchFolder folder;
    uint64_t bytes = 0;
    ASSERT_TRUE(FreeDiskSpace(folder.Path(), bytes));
    EXPECT_GT(bytes, 0u);
    // A path inside a folder that does not exist gives false.
    EXPECT_FALSE(FreeDiskSpace(folder.File("missing\\deeper"), bytes));
}

TEST(WindowsClock, TickCountAdvances)
{
    const uint32_t start = TickCount();
    SleepMs(100);
    // Unsigned subtraction gives the right elapsed time even if the 32-bit count wraps between the
    // two reads.
    const uint32_t elapsed = TickCount() - start;
    // The lower bound of 80 allows for timer granularity, and the upper bound tolerates a slow
    // machine.
    EXPECT_GE(elapsed, 80u);
    EXPECT_LT(elapsed, 10000u);
}

}  // namespace
}  // namespace haulmark
