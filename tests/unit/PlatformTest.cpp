/*
 * Checks small platform pieces: AutoResetEvent's one-shot signalling, across threads and when
 * destroyed by its waiter; the mapping from errno values to FileError kinds; MoveFile within and
 * across file systems; and Crc32 fed in parts.
 */
#include <atomic>
#include <memory>
#include <cerrno>
#include <gtest/gtest.h>
#include <thread>

#include "download/Crc32.h"
#include "platform/AutoResetEvent.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace haulmark {
namespace {

TEST(AutoResetEvent, OneSetReleasesOneWaitAndResetDiscardsIt)
{
    AutoResetEvent event;
    EXPECT_FALSE(event.WaitFor(0));
    event.Set();
    // Two Sets release a single wait, so the event holds one flag, not a count.
    event.Set();
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(0));
    event.Set();
    event.Reset();
    EXPECT_FALSE(event.WaitFor(0));
}

TEST(AutoResetEvent, WakesAWaiterOnAnotherThread)
{
    AutoResetEvent event;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        event.Wait();
        woke = true;
    });
    event.Set();
    waiter.join();
    EXPECT_TRUE(woke);
}

// The waiter owns the event and destroys it as soon as its wait returns,
// while the thread that set it may still be inside Set.
TEST(AutoResetEvent, MayBeDestroyedByItsWaiterRightAfterTheWait)
{
    // The race window is short, so many rounds make it likely to be hit.
    for (int round = 0; round < 200; ++round) {
        auto event = std::make_unique<AutoResetEvent>();
        std::thread setter([&event] { event->Set(); });
        event->Wait();
        event.reset();
        setter.join();
    }
}

TEST(FileErrors, ErrnoValuesMapToTheirKinds)
{
    EXPECT_EQ(ClassifyErrno(EACCES), FileError::AccessDenied);
    EXPECT_EQ(ClassifyErrno(EPERM), FileError::AccessDenied);
    EXPECT_EQ(ClassifyErrno(EROFS), FileError::AccessDenied);
    EXPECT_EQ(ClassifyErrno(EEXIST), FileError::AlreadyExists);
    EXPECT_EQ(ClassifyErrno(ENOENT), FileError::NotFound);
    // Any value not listed maps to Other.
    EXPECT_EQ(ClassifyErrno(EIO), FileError::Other);
}

TEST(MoveFile, RenamesAndAcrossFileSystemsCopies)
{
    test::TempDir dir;
    test::WriteFileBytes(dir.File("a"), "payload");
    ASSERT_TRUE(MoveFile(dir.File("a"), dir.File("b")));
    EXPECT_FALSE(FileExists(dir.File("a")));
    EXPECT_EQ(test::ReadFileBytes(dir.File("b")), "payload");

    // /dev/shm is a different file system from most temporary folders.
    const std::string elsewhere = "/dev/shm/haulmark-move-test";
    // The cross-device move runs only where /dev/shm exists. The source must be gone afterwards,
    // as after a rename.
    if (FileExists("/dev/shm")) {
        ASSERT_TRUE(MoveFile(dir.File("b"), elsewhere));
        EXPECT_EQ(test::ReadFileBytes(elsewhere), "payload");
        EXPECT_FALSE(FileExists(dir.File("b")));
        DeleteFile(elsewhere);
    }
}

TEST(Crc32, MatchesTheStandardCheckValue)
{
    Crc32 crc;
    // Feeding "1234" and then "56789" must equal one pass over "123456789", whose CRC-32 is
    // 0xCBF43926. Reset returns the value to 0.
    crc.Update("1234", 4);
    crc.Update("56789", 5);
    EXPECT_EQ(crc.Value(), 0xCBF43926u);
    crc.Reset();
    EXPECT_EQ(crc.Value(), 0u);
}

}  // namespace
}  // namespace haulmark
