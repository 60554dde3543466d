#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "support/TempDir.h"

namespace haulmark::test {
namespace {

namespace fs = std::filesystem;

// The folder goes with everything in it, read-only files and folders too
// (Windows refuses to delete those as they are), and no two are alike.
TEST(TempDir, IsFreshAndRemovedWithReadOnlyContents)
{
    std::string kept;
    {
        TempDir first;
        TempDir second;
        EXPECT_NE(first.path(), second.path());
        ASSERT_TRUE(fs::is_directory(first.path()));
        EXPECT_TRUE(fs::is_empty(first.path()));

        const std::string nested = first.File("a");
        fs::create_directories(fs::path(nested) / "b");
        WriteFileBytes(first.File("top"), "x");
        WriteFileBytes((fs::path(nested) / "b" / "deep").string(), PatternBytes(100));
        for (const fs::path& path : {fs::path(first.File("top")), fs::path(nested) / "b" / "deep"})
            fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        fs::permissions(fs::path(nested) / "b", fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_EQ(FileSize(first.File("top")), 1);
        kept = first.path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace haulmark::test
