#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

#include "support/TempDir.h"

// Every test binary runs with HOME and the XDG folders in a temporary folder
// of its own, so that no test touches the real home folder.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    auto home = std::make_unique<haulmark::test::TempDir>();
    setenv("HOME", home->path().c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const std::string folder = home->File(name);
        mkdir(folder.c_str(), 0700);
        setenv(name, folder.c_str(), 1);
    }
    const std::string common = home->File("common-appdata");
    mkdir(common.c_str(), 0755);
    setenv("HAULMARK_COMMON_APPDATA", common.c_str(), 1);
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    const int result = RUN_ALL_TESTS();
    home.reset();
    return result;
}
