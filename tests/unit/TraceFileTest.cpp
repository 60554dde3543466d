// The trace of the exchanges holds the proxy's Proxy-Authorization header:
// it is the user's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "download/CurlExchange.h"
#include "support/TempDir.h"
#include "OtherUser.h"

namespace haulmark {
namespace {

using test::LinkModeOf;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

void Trace(const std::string& path, const char* marker)
{
    TraceSettings settings;
    settings.Set(true, path);
    TraceFile trace(settings, marker);
}

TEST(TraceFile, IsCreatedForTheUserAloneAndAnOlderOneIsClosedToOthers)
{
    const test::ScopedUmask mask(022);
    TempDir dir;
    const std::string path = dir.File("HTTPOut.txt");
    Trace(path, "first\n");
    EXPECT_EQ(LinkModeOf(path), S_IFREG | 0600u);
    EXPECT_EQ(ReadFileBytes(path), "first\n");

    // One an older build left readable by all gets the next trace appended,
    // and is closed to others first.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    Trace(path, "second\n");
    EXPECT_EQ(LinkModeOf(path), S_IFREG | 0600u);
    EXPECT_EQ(ReadFileBytes(path), "first\nsecond\n");
}

TEST(TraceFile, IsNeverWrittenThroughALinkOrIntoAnotherUsersFile)
{
    TempDir dir;
    test::OpenToOtherUsers(dir.path());
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    const std::string path = dir.File("HTTPOut.txt");
    const std::string victim = dir.File("victim");
    WriteFileBytes(victim, "kept");

    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    Trace(path, "secret\n");
    EXPECT_EQ(ReadFileBytes(victim), "kept");
    ASSERT_EQ(unlink(path.c_str()), 0);

    // Another user's trace file, open to all, in a folder all share.
    WriteFileBytes(path, "A's trace\n");
    ASSERT_EQ(chown(path.c_str(), test::kUserA, test::kUserA), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const test::ChildRun run = test::RunAsUser(test::kUserB, [&] {
        Trace(path, "B's secret\n");
        return ReadFileBytes(path);
    });
    EXPECT_EQ(run.report, "A's trace\n");
}

}  // namespace
}  // namespace haulmark
