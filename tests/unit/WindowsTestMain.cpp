#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "support/TempDir.h"

// Every Windows test binary runs with the local and common application-data
// folders in a temporary folder of its own (the overrides the program
// honours there), so that no test writes into the Wine prefix's profile.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    auto scratch = std::make_unique<haulmark::test::TempDir>();
    for (const char* name : {"HAULMARK_LOCAL_APPDATA", "HAULMARK_COMMON_APPDATA"}) {
        const std::string folder = scratch->File(name);
        std::filesystem::create_directory(folder);
        _putenv_s(name, folder.c_str());
    }
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        _putenv_s(name, "");
    const int result = RUN_ALL_TESTS();
    scratch.reset();
    return result;
}
