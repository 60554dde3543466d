#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

// Every test binary runs with HOME and the XDG folders in a temporary folder
// of its own, so that no test touches the real home folder.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    auto home = std::make_unique<haulmark::test::TempDir>();
    using haulmark::test::SetEnv;
    SetEnv("HOME", home->path());
    std::error_code ignored;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const std::string folder = home->File(name);
        std::filesystem::create_directory(folder, ignored);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
        SetEnv(name, folder);
    }
    const std::string common = home->File("common-appdata");
    std::filesystem::create_directory(common, ignored);
    SetEnv("HAULMARK_COMMON_APPDATA", common);
#ifdef _WIN32
    // The user's settings on Windows: never the profile of the shared prefix.
    const std::string local = home->File("local-appdata");
    std::filesystem::create_directory(local, ignored);
    SetEnv("HAULMARK_LOCAL_APPDATA", local);
#endif
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        haulmark::test::UnsetEnv(name);
    const int result = RUN_ALL_TESTS();
    home.reset();
    return result;
}
