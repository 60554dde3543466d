#include <gtest/gtest.h>
#include <string>

#include "download/ProgressKeeper.h"
#include "download/ProgressRecord.h"
#include "platform/File.h"
#include "support/TempDir.h"

namespace haulmark::test {
namespace {

// A transfer that stops lets go of its partial file before it reports the
// end; the keeper's sync thread holds the file too (on Windows through a
// duplicate of the transfer's handle, with its sharing rules), so Stop and
// Finish must leave the file free for the next transfer's exclusive open at
// once. The window is short: many rounds, each with a sync just asked for.
TEST(ProgressKeeperTest, StopAndFinishLeaveThePartialFileFreeAtOnce)
{
    TempDir dir;
    const std::string partial = dir.File("Product.QZR");
    const std::string record = ProgressRecordPath(partial);
    for (bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "Finish" : "Stop");
        ProgressKeeper keeper;  // one for all rounds, as a task has one
        for (int round = 0; round < 100; ++round) {
            File held;
            FileError error = FileError::None;
            ASSERT_TRUE(held.Open(partial, File::Mode::OpenOrCreate, &error, /*exclusive=*/true))
                << "round " << round << ": the file is not free (error " << int(error) << ")";
            ASSERT_TRUE(held.WriteAll("payload", 7));
            ProgressRecord start;
            start.finalPath = dir.File("Product.exe");
            start.url = "http://127.0.0.1/Product.exe";
            ASSERT_TRUE(keeper.Begin(held.Descriptor(), record, start, /*intervalMs=*/0));
            keeper.Note({7, 0});  // asks the thread for a sync
            if (finish)
                keeper.Finish({7, 0});
            else
                keeper.Stop();
            held.Close();
        }
        File next;
        EXPECT_TRUE(next.Open(partial, File::Mode::OpenOrCreate, nullptr, /*exclusive=*/true));
    }
}

}  // namespace
}  // namespace haulmark::test
