/*
 * Checks the platform layer's system queries under Wine: the product code, the administrator
 * check, the user's locale name and the running module's path, including that a stamped path
 * replaces the real one until an empty stamp brings it back.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "platform/Locale.h"
#include "platform/OwnModule.h"
#include "platform/FileSystem.h"
#include "platform/windows/SystemInfo.h"
#include "WindowsTestSupport.h"

namespace haulmark {
namespace {

// Wine reports a Windows 7 workstation unless told otherwise.
TEST(WindowsSystem, VersionIsTheVistaFamilyUnderWine)
{
    int product = -1;
    ASSERT_TRUE(QuerySystemProduct(product));
    EXPECT_EQ(product, 0);
}

TEST(WindowsSystem, AdministratorCheckAnswers)
{
    bool administrator = false;
    // Only that the query succeeds is checked, not which answer it gives.
    EXPECT_TRUE(IsUserAdministrator(administrator));
}

TEST(WindowsSystem, LocaleIsLanguageAndCountry)
{
    const std::string name = UserLocaleName();
    ASSERT_GE(name.size(), 5u) << name;
    const size_t dash = name.find('-');
    // For "en-US" the dash is at 2 and the size is 5, which is dash + 3; a three-letter language
    // such as "fil-PH" puts the dash at 3 and makes the size 6.
    ASSERT_TRUE(dash == 2 || dash == 3) << name;
    EXPECT_EQ(name.size(), dash + 3) << name;
    for (size_t i = 0; i < dash; ++i)
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(name[i]))) << name;
    for (size_t i = dash + 1; i < name.size(); ++i)
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[i]))) << name;
}

TEST(WindowsSystem, OwnModuleIsTheRunningProgram)
{
    const std::string own = OwnModulePath();
    EXPECT_TRUE(ExistsAsFile(own)) << own;
    EXPECT_EQ(own.substr(own.size() - 4), ".exe");
    EXPECT_EQ(OwnProgramName(), "platform_windows_tests");
    // Restoring with an empty stamp ends the test with the real path in place again.
    SetOwnModulePath("C:\\stamped.exe");
    EXPECT_EQ(OwnModulePath(), "C:\\stamped.exe");
    SetOwnModulePath("");
    EXPECT_EQ(OwnModulePath(), own);
}

}  // namespace
}  // namespace haulmark
