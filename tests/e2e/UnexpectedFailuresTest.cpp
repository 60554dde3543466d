// What the program did not expect still ends in a report and a failure
// status, never in an abort.

#include <gtest/gtest.h>

#include "e2e/EndToEndFixture.h"

namespace haulmark::test {
namespace {

using UnexpectedFailure = EndToEnd;

#ifdef HAULMARK_STATIC_DEPS
// The legacy provider is inside the program's own libcrypto: a module folder
// that holds nothing changes nothing.
TEST_F(UnexpectedFailure, TheCipherNeedsNoModuleFolder)
{
    ASSERT_TRUE(StartServers());
    ASSERT_TRUE(Launch({}, {{"OPENSSL_MODULES", copies_.File("no-such-folder")}}));
    ASSERT_TRUE(Await("Button: Start"));
    Send("1");
    ASSERT_TRUE(Await("Status: Download complete. Click 'Install' to continue."));
}
#else
// Without OpenSSL's legacy provider the transaction cannot be sealed (RC4):
// the error dialog says what is missing, and the program exits with 2.
TEST_F(UnexpectedFailure, AMissingCipherProviderIsReportedAndEndsTheProgramWithAFailure)
{
    ASSERT_TRUE(StartServers());
    ASSERT_TRUE(Launch({}, {{"OPENSSL_MODULES", copies_.File("no-such-folder")}}));
    ASSERT_TRUE(Await("Button: Start"));
    Send("1");
    ASSERT_TRUE(Await("Error: Download cannot continue."));
    std::string details;
    ASSERT_TRUE(AwaitPrefix("Details: ", &details));
    EXPECT_NE(details.find("legacy provider"), std::string::npos) << details;
    EXPECT_NE(details.find("QZRHM107"), std::string::npos) << details;
    ASSERT_TRUE(Await("Choose: ok/escape"));
    Send("ok");
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(2));
}
#endif

}  // namespace
}  // namespace haulmark::test
