// A stamped copy of the shipped program on a machine without the libraries
// it carries inside itself: the build machine's libcurl, OpenSSL, TinyXML,
// libdeflate and wxWidgets, and the folders of scripts/build-deps, hidden in
// a private mount namespace, and a whole purchase downloaded over HTTPS.

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/EmbeddedConfig.h"
#include "config/UserSettingsStore.h"
#include "e2e/EndToEndFixture.h"
#include "packaging/HiddenLibraries.h"
#include "payload/PayloadFile.h"

namespace haulmark::test {
namespace {

// What the program links statically, by the start of the system's file names.
const std::vector<std::string> kCarriedLibraries = {"libcurl", "libssl.", "libcrypto.", "libtinyxml",
                                                    "libdeflate.", "libwx_"};
// A library of each kind that the build machine has: each must load before
// the hiding and must not after it, or the hiding proves nothing.
const std::vector<std::string> kSystemCopies = {"libcurl.so.4",        "libssl.so.3",
                                                "libcrypto.so.3",      "libtinyxml.so.2.6.2",
                                                "libdeflate.so.0",     "libwx_baseu-3.2.so.0",
                                                "libwx_gtk3u_core-3.2.so.0"};

// Whether a fresh process loads the shared library soname.
bool Loads(const std::string& soname)
{
    return RunCapturing({"/usr/bin/python3", "-c", "import ctypes, sys; ctypes.CDLL(sys.argv[1])", soname}).status ==
           0;
}

using HiddenSystemLibraries = EndToEnd;

TEST_F(HiddenSystemLibraries, StampedCopyDownloadsStampsAndLaunchesTheProduct)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount namespace";
    // The servers use the system's OpenSSL: they start before the hiding.
    ASSERT_TRUE(StartServers());
    for (const std::string& soname : kSystemCopies)
        ASSERT_TRUE(Loads(soname)) << soname << " is not on this machine: the check below would prove nothing";

    TempDir scratch;
    HiddenLibraries hidden(kCarriedLibraries, {HAULMARK_HIDDEN_FOLDERS}, scratch.path());
    ASSERT_TRUE(hidden.Active()) << hidden.Error();
    for (const std::string& soname : kSystemCopies)
        EXPECT_FALSE(Loads(soname)) << soname << " still loads";

    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Caption: Haul Mark"));
    ASSERT_TRUE(Await("Button: Start"));
    Send("1");
    ASSERT_TRUE(Await("Status: Download complete. Click 'Install' to continue."));
    ASSERT_TRUE(Await("Button: Install"));

    EXPECT_EQ(Setting("Status"), kStatusComplete);
    EXPECT_EQ(Block(ProductPath(), IDR_PRODUCT_NAME), kProductName);
    EXPECT_EQ(Block(ProductPath(), IDR_PRODUCT_LICENSE_ID), kProductKey);
    EXPECT_EQ(Block(ProductPath(), IDR_PAYLOAD_CRC), std::to_string(Crc32Of(served_)));

    Send("1");
    ASSERT_TRUE(Await("Closed: OK"));
    EXPECT_TRUE(ExitsWith(0));
    std::string ran;
    ASSERT_TRUE(ProductRan(ran));
    EXPECT_NE(ran.find("product Setup Tool.exe\n"), std::string::npos) << ran;
}

}  // namespace
}  // namespace haulmark::test
