// The buyer's program end to end: stamped copies of haulmark on the terminal
// front end, against the reference transaction server and nginx, checked by
// what they print and by what they leave on disk.

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "config/EmbeddedConfig.h"
#include "config/UserSettingsStore.h"
#include "download/PartialFile.h"
#include "e2e/EndToEndFixture.h"
#include "payload/PayloadFile.h"

namespace haulmark::test {
namespace {

// The question's lines are joined with " / ", so the empty line between them shows as " /  / ".
const std::string kThreeWayQuestion =
    "Question: Cancel: Are you sure you want to cancel? /  / Click Yes to save your download progress and quit. / "
    "Click No to continue the current download. / Click Cancel to end the current download and quit.";
const std::string kTwoWayQuestion =
    "Question: Cancel: Your download is not yet complete, are you sure you want to exit?";
const std::string kComplete = "Status: Download complete. Click 'Install' to continue.";

// Stamped blocks are compared as text, so the CRC-32 is turned into its decimal string.
std::string Crc(const std::string& bytes) { return std::to_string(Crc32Of(bytes)); }

using Program = EndToEnd;

// ---------------------------------------------------------------- the main path

TEST_F(Program, NewDownloadCompletesIsStampedAndInstallLaunchesTheProduct)
{
    ASSERT_TRUE(StartServers());
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Caption: Haul Mark"));
    ASSERT_TRUE(Await("Download: Setup Tool.exe"));
    ASSERT_TRUE(Await("Download to: " + ProductPath()));
    ASSERT_TRUE(Await("Button: Start"));
    // "1" presses the first button shown. Here that is Start; after completion it is Install.
    Send("1");
    ASSERT_TRUE(Await("Button: Pause"));
    ASSERT_TRUE(Await(kComplete));
    ASSERT_TRUE(Await("Button: Install"));

    EXPECT_EQ(Setting("Status"), kStatusComplete);
    // A completed download leaves no partial file behind.
    EXPECT_FALSE(PathExists(PartialPath()));
    EXPECT_EQ(Block(ProductPath(), IDR_PRODUCT_NAME), kProductName);
    EXPECT_EQ(Block(ProductPath(), IDR_PRODUCT_LICENSE_ID), kProductKey);
    // The CRC stamped into the product is that of the bytes served, not of the stamped file.
    EXPECT_EQ(Block(ProductPath(), IDR_PAYLOAD_CRC), Crc(served_));

    Send("1");
    ASSERT_TRUE(Await("Closed: OK"));
    // Install closes the dialog with OK, and the exit status is 0. Cancel paths exit with 1.
    EXPECT_TRUE(ExitsWith(0));
    std::string ran;
    ASSERT_TRUE(ProductRan(ran));
    // Started in the downloads folder, reading the blocks it was stamped with.
    EXPECT_NE(ran.find(" in " + downloads_.path() + "\n"), std::string::npos) << ran;
    EXPECT_NE(ran.find("product Setup Tool.exe\n"), std::string::npos) << ran;
    EXPECT_NE(ran.find("payload-crc " + Crc(served_) + "\n"), std::string::npos) << ran;
}

TEST_F(Program, PauseAndResumeWithinARunAskForTheRestOnly)
{
    // The slower serving keeps the transfer running when Pause is pressed. The two GETs checked
    // below depend on that.
    ASSERT_TRUE(StartServers(RateForSeconds(5)));
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Button: Start"));
    ASSERT_TRUE(StartAndReceiveSome());
    Send("1");
    ASSERT_TRUE(Await("Button: Resume"));
    // The pause ends the running GET; resume only once it has.
    ASSERT_TRUE(ProductGetsEnded(1));
    Send("1");
    ASSERT_TRUE(Await("Button: Pause"));
    ASSERT_TRUE(Await(kComplete));
    ASSERT_TRUE(Await("Button: Install"));

    ASSERT_TRUE(ProductGetsEnded(2));
    const std::vector<std::string> gets = ProductGets();
    ASSERT_EQ(gets.size(), 2u);
    // A request line has "-" in place of a range when it asks for the whole file. The resumed
    // request carries bytes= and must be answered with 206.
    EXPECT_EQ(gets[0].rfind("GET /Setup.exe - ", 0), 0u) << gets[0];
    EXPECT_EQ(gets[1].rfind("GET /Setup.exe bytes=", 0), 0u) << gets[1];
    EXPECT_NE(gets[1].find("- 206"), std::string::npos) << gets[1];
    const long long resumedAt = FirstRangeStart();
    EXPECT_GT(resumedAt, 0);
    // The resume point lies strictly inside the file: some bytes were already kept, and some were
    // still missing.
    EXPECT_LT(resumedAt, (long long)served_.size());
    // The product is stamped afterwards, so its bytes differ from those
    // served; the CRC-32 of the bytes received, before and after the pause,
    // must match the served file.
    EXPECT_EQ(Block(ProductPath(), IDR_PAYLOAD_CRC), Crc(served_));
    EXPECT_EQ(Setting("Status"), kStatusComplete);

    // At the end of the input Cancel is pressed and Yes answered: the
    // finished download stays finished.
    CloseInput();
    ASSERT_TRUE(Await(kThreeWayQuestion));
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(1));
    EXPECT_EQ(Setting("Status"), kStatusComplete);
    EXPECT_TRUE(PathExists(ProductPath()));
}

TEST_F(Program, LeavingWithYesKeepsTheDownloadForTheNextRunWhichFinishesIt)
{
    ASSERT_TRUE(StartServers(RateForSeconds(5)));
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(StartAndReceiveSome());
    Send("2");
    ASSERT_TRUE(Await(kThreeWayQuestion));
    ASSERT_TRUE(Await("Choose: yes/no/cancel"));
    Send("yes");
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(1));

    // Yes keeps the partial file, and the settings record the temporary path, the target and a
    // positive byte count of progress.
    const std::string partial = ReadFileBytes(PartialPath());
    ASSERT_FALSE(partial.empty()) << "no partial file " << PartialPath();
    EXPECT_FALSE(PathExists(ProductPath()));
    EXPECT_EQ(Setting("Status"), kStatusInProgress);
    EXPECT_EQ(Setting("Tmp"), PartialPath());
    EXPECT_EQ(Setting("Dir"), ProductPath());
    const std::string completed = Setting("Completed");
    EXPECT_GT(std::atoi(completed.c_str()), 0) << UserSettingsText();
    EXPECT_NE(UserSettingsText().find("URL=\"" + nginx_.Url("/Setup.exe") + "\""), std::string::npos)
        << UserSettingsText();
    ASSERT_TRUE(ProductGetsEnded(1));

    // The next run opens where the first one stopped.
    ASSERT_TRUE(Launch());
    // On the next run the folder cannot be changed, and the progress shown equals the count stored
    // by the first run.
    ASSERT_TRUE(Await("Download to: " + ProductPath() + " (read-only)"));
    ASSERT_TRUE(Await("Status: Click 'Resume' to continue your download."));
    ASSERT_TRUE(Await("Progress: " + completed));
    ASSERT_TRUE(Await("Button: Resume"));
    Send("1");
    ASSERT_TRUE(Await("Button: Pause"));
    ASSERT_TRUE(Await(kComplete));
    ASSERT_TRUE(Await("Button: Install"));

    // Only what the partial file did not hold was asked for: it holds the
    // first bytes of the product, then its header.
    ASSERT_TRUE(ProductGetsEnded(2));
    const long long kept = FirstRangeStart();
    ASSERT_GT(kept, 0);
    // The partial file is longer than the range start because the product's header follows the
    // bytes kept.
    ASSERT_LT(kept, (long long)partial.size());
    EXPECT_TRUE(partial.compare(0, size_t(kept), served_, 0, size_t(kept)) == 0)
        << "the partial file's first " << kept << " bytes are not the product's";
    // The partial file ends with the marker, kPartialFileMarkerSize bytes long.
    EXPECT_EQ(partial.substr(partial.size() - kPartialFileMarkerSize),
              std::string(kPartialFileMarker, kPartialFileMarkerSize));
    EXPECT_EQ(Block(ProductPath(), IDR_PAYLOAD_CRC), Crc(served_));
    EXPECT_FALSE(PathExists(PartialPath()));
    EXPECT_EQ(Setting("Status"), kStatusComplete);
    CloseInput();
    EXPECT_TRUE(ExitsWith(1));
}

// ---------------------------------------------------------------- the NoResume switch

struct SwitchCase {
    // name becomes part of the test's name; argument is passed on the command line.
    const char* name;
    const char* argument;
    bool noResume;  // whether the program takes it as NoResume
};
// Printing the argument makes a failing case show the exact spelling that was passed.
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.argument; }

class NoResumeSwitch : public EndToEnd, public testing::WithParamInterface<SwitchCase> {};

TEST_P(NoResumeSwitch, DecidesTheExitQuestionAndWhetherYesKeepsThePartialFile)
{
    const SwitchCase& c = GetParam();
    ASSERT_TRUE(StartServers(RateForSeconds(5)));
    ASSERT_TRUE(Launch({c.argument}));
    ASSERT_TRUE(StartAndReceiveSome());
    Send("2");
    // With NoResume, exiting asks the two-way question. Yes then discards the partial file and
    // resets the status, so the next run shows Start instead of Resume.
    ASSERT_TRUE(Await(c.noResume ? kTwoWayQuestion : kThreeWayQuestion));
    ASSERT_TRUE(Await(c.noResume ? "Choose: yes/no" : "Choose: yes/no/cancel"));
    Send("yes");
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(1));
    EXPECT_EQ(PathExists(PartialPath()), !c.noResume);
    EXPECT_EQ(Setting("Status"), c.noResume ? kStatusNotStarted : kStatusInProgress);
    EXPECT_EQ(Setting("Tmp"), c.noResume ? "" : PartialPath());

    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await(c.noResume ? "Button: Start" : "Button: Resume"));
    CloseInput();
    EXPECT_TRUE(ExitsWith(1));
}

INSTANTIATE_TEST_SUITE_P(Spellings, NoResumeSwitch,
                         testing::Values(SwitchCase{"bare", "NoResume", true}, SwitchCase{"dash", "-NoResume", true},
                                         SwitchCase{"slash", "/NoResume", true},
                                         // Only one leading mark is taken.
                                         SwitchCase{"two_dashes_ignored", "--NoResume", false}),
                         [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the proxy

TEST_F(Program, UnreachableServerIsReachedThroughTheProxyTheBuyerEnters)
{
    ASSERT_TRUE(StartServers());
    TinyproxyServer proxy;
    ASSERT_TRUE(proxy.Start("buyer", "s3cret", /*allowTunnels=*/true));
    // A proxy stored by an earlier run that is gone now.
    const std::string deadPort = std::to_string(FreeLoopbackPort());
    {
        UserSettingsStore settings;
        settings.StoreProxySettings({"127.0.0.1", deadPort, "", ""});
        ASSERT_TRUE(settings.Save());
    }
    ASSERT_TRUE(Launch());
    Send("1");
    ASSERT_TRUE(Await("Error: Unable to connect to the internet. Please check your connection and try again."));
    ASSERT_TRUE(Await("Choose: ok/proxy/escape"));
    Send("proxy");
    ASSERT_TRUE(AwaitPrefix("Proxy settings: "));
    // The dialog opens with the stored proxy switched on, showing its server and port.
    ASSERT_TRUE(Await("Proxy: on 127.0.0.1 " + deadPort));
    ASSERT_TRUE(Await("Choose: proxy/noproxy/cancel"));
    // The answer gives server, port, user and password, separated by spaces.
    Send("proxy 127.0.0.1 " + std::to_string(proxy.port()) + " buyer s3cret");
    ASSERT_TRUE(Await("Button: Pause"));
    ASSERT_TRUE(Await("Button: Install"));
    EXPECT_EQ(Block(ProductPath(), IDR_PAYLOAD_CRC), Crc(served_));

    // The transaction and the download both went through the proxy, which
    // takes none without the credentials.
    const std::string log = proxy.Log();
    // The proxy log must name both the transaction server's HTTPS port and nginx's port, showing
    // that both connections went through it.
    EXPECT_NE(log.find("127.0.0.1:" + std::to_string(devserver_.httpsPort())), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1:" + std::to_string(nginx_.port())), std::string::npos) << log;
    // The transaction server's log shows one request.
    EXPECT_EQ(devserver_.LogLines(1).size(), 1u);

    UserSettingsStore settings;
    ProxySettings stored;
    ASSERT_TRUE(settings.LoadProxySettings(stored));
    EXPECT_EQ(stored.server, "127.0.0.1");
    EXPECT_EQ(stored.port, std::to_string(proxy.port()));
    EXPECT_EQ(stored.user, "buyer");
    EXPECT_EQ(stored.password, "s3cret");
    const std::string text = UserSettingsText();
    // The password is loaded back as entered, yet its plain text never appears in the settings
    // file; the user name does.
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_NE(text.find("UserName=\"buyer\""), std::string::npos) << text;
    CloseInput();
    EXPECT_TRUE(ExitsWith(1));
}

// ---------------------------------------------------------------- refusals and failures

struct RefusalCase {
    const char* name;
    // answer holds the Download element's children. When it is null, the test uses the product's
    // location on nginx.
    const char* answer;  // the Download element's children; null: the location on nginx
    // productServed false removes Setup.exe from the root, so nginx answers the product request
    // with 404.
    bool productServed;
    const char* error;
    const char* details;
    // nginxSaw is the status nginx is expected to log for /Setup.exe. When it is null, nginx must
    // have received no request at all.
    const char* nginxSaw;  // a status nginx answered for the product; null: no request
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusal : public EndToEnd, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, IsReportedAndClosesTheWindow)
{
    const RefusalCase& c = GetParam();
    if (!c.productServed)
        std::remove(root_.File("Setup.exe").c_str());
    ASSERT_TRUE(StartNginx());
    ASSERT_TRUE(StartTransactionServer(DownloadAnswer(c.answer ? c.answer : LocationOnNginx())));
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Button: Start"));
    Send("1");
    ASSERT_TRUE(Await("Caption: Attention"));
    ASSERT_TRUE(Await(c.error));
    ASSERT_TRUE(Await(c.details));
    ASSERT_TRUE(Await("Choose: ok/escape"));
    Send("ok");
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(1));
    // A refusal leaves neither the product nor a partial file behind.
    EXPECT_FALSE(PathExists(ProductPath()));
    EXPECT_FALSE(PathExists(PartialPath()));
    bool sawStatus = false;
    // Some request for /Setup.exe must show the expected status; any one matching line is enough.
    for (const std::string& line : nginx_.Requests())
        sawStatus = sawStatus || (c.nginxSaw && line.find("/Setup.exe - " + std::string(c.nginxSaw)) != std::string::npos);
    if (c.nginxSaw) {
        EXPECT_TRUE(sawStatus) << "nginx never answered " << c.nginxSaw;
    } else {
        EXPECT_TRUE(nginx_.Requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, Refusal,
    testing::Values(
        RefusalCase{"withdrawn", "<Error ID=\"39\">withdrawn</Error>", true,
                    "Error: Download cannot continue. The product is no longer available.",
                    "Details: Please contact Retail & Sons customer support for assistance. / Email: help@retail.example.",
                    nullptr},
        RefusalCase{"product_missing", nullptr, false, "Error: Your download cannot be completed.",
                    "Details: Please refer to your original payment confirmation email and restart your download "
                    "using the URL provided there. / If this does not resolve the problem please contact Retail & "
                    "Sons customer support for assistance. / Email: help@retail.example",
                    "404"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(Program, AFailedTransferOffersRetryWhichDownloadsAgain)
{
    FaultServer faults;
    ASSERT_TRUE(faults.Start(root_.path()));
    // The first GET is cut and the server takes no ranges: the transfer fails once.
    ASSERT_TRUE(StartTransactionServer(DownloadAnswer(
        "<Location URL=\"" + faults.Url("/files/Setup.exe?cutonce=1000&amp;noranges=1") + "\"/>")));
    ASSERT_TRUE(Launch());
    Send("1");
    ASSERT_TRUE(Await("Status: **ERROR**-> There was a problem downloading the file. Please click Re-try to try again."));
    ASSERT_TRUE(Await("Button: Retry"));
    // The failed attempt leaves no product file in place.
    EXPECT_FALSE(PathExists(ProductPath()));
    Send("1");
    ASSERT_TRUE(Await(kComplete));
    ASSERT_TRUE(Await("Button: Install"));
    EXPECT_EQ(Block(ProductPath(), IDR_PAYLOAD_CRC), Crc(served_));
    // Re-try asks for the location again, then for the whole file.
    EXPECT_EQ(devserver_.LogLines(2).size(), 2u);
    size_t gets = 0;
    for (const std::string& line : faults.Requests())
        gets += line.rfind("GET /files/Setup.exe", 0) == 0 && line.find(" bytes=") == std::string::npos;
    EXPECT_EQ(gets, 2u);
    CloseInput();
    EXPECT_TRUE(ExitsWith(1));
}

// ---------------------------------------------------------------- shared settings and branding

TEST_F(Program, SharedSettingsModeStoresTheBrandingAndRecordsTheProduct)
{
    const std::string banner = ReadFileBytes(std::string(HAULMARK_TEST_DATA_DIR) + "/banner.bmp");
    WriteFileBytes(root_.File("banner.bmp"), banner);
    WriteFileBytes(root_.File("mark.bmp"), "watermark bytes");
    config_[20] = "1";
    config_[31] = kBrandId;
    ASSERT_TRUE(StartNginx());
    ASSERT_TRUE(StartTransactionServer(DownloadAnswer(LocationOnNginx() + "<Resource Type=\"Banner\" URL=\"" +
                                                      nginx_.Url("/banner.bmp") +
                                                      "\"/><Resource Type=\"Watermark\" URL=\"" +
                                                      nginx_.Url("/mark.bmp") + "\"/>")));
    ASSERT_TRUE(Launch());
    Send("1");
    ASSERT_TRUE(Await(kComplete));
    ASSERT_TRUE(Await("Button: Install"));

    // Resources are stored under the shared folder in a subfolder named by the offer id.
    const std::string offerFolder = home_.File("common/Kestrova/Resource/") + kOfferId + "/";
    EXPECT_TRUE(ReadFileBytes(offerFolder + "banner.bmp") == banner) << offerFolder << "banner.bmp differs";
    EXPECT_EQ(ReadFileBytes(offerFolder + "mark.bmp"), "watermark bytes");
    const std::string shared = ReadFileBytes(home_.File("common/Kestrova/Shared_Settings.xml"));
    // Each expected element must occur somewhere in the shared settings text. Attribute values are
    // written escaped, so "&" appears as &amp;.
    for (const std::string& expected : {
             "<Banner Path=\"" + offerFolder + "banner.bmp\" />",
             "<Watermark Path=\"" + offerFolder + "mark.bmp\" />",
             std::string("<Publisher Id=\"6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21\">"),
             std::string("<Product Id=\"") + kProductKey + "\">",
             std::string("<Offer Id=\"") + kOfferId + "\" />",
             std::string("<Brand Id=\"") + kBrandId + "\" />",
             std::string("<SupportRetailer Id=\"Retail &amp; Sons\" />"),
             std::string("<SupportPhone Id=\"+1 555 0100\" />"),
             std::string("<SupportEmai Id=\"help@retail.example\" />"),
         })
        EXPECT_NE(shared.find(expected), std::string::npos) << expected << "\nin:\n" << shared;
    // This mode records the product in the shared settings instead of
    // stamping it: it stays exactly as served.
    EXPECT_TRUE(ReadFileBytes(ProductPath()) == served_) << "the product differs from the served file";
    EXPECT_EQ(Setting("Status"), kStatusComplete);
    CloseInput();
    EXPECT_TRUE(ExitsWith(1));
}

// ---------------------------------------------------------------- a wrapped product

TEST_F(Program, AWrappedProductKeepsItsPayloadAndStillRuns)
{
    const std::string stub = copies_.File("stub");
    WriteFileBytes(stub, ReadFileBytes(HAULMARK_DEMO_INSTALLER));
    // The payload is 700 KiB plus 3 bytes, so its size is not a round number.
    const std::string payload = PatternBytes(700 * 1024 + 3, 9);
    WriteFileBytes(copies_.File("payload.bin"), payload);
    // The stamp tool wraps the payload onto the stub. Exit status 0 is required, and stderr is
    // shown on failure.
    const CommandResult wrapped =
        RunCapturing({HAULMARK_STAMP_TOOL, "wrap", stub, copies_.File("payload.bin"), copies_.File("wrapped")});
    ASSERT_EQ(wrapped.status, 0) << wrapped.err;
    ServeProduct(ReadFileBytes(copies_.File("wrapped")));

    ASSERT_TRUE(StartServers());
    ASSERT_TRUE(Launch());
    Send("1");
    ASSERT_TRUE(Await(kComplete));
    ASSERT_TRUE(Await("Button: Install"));

    const std::string descriptor = Block(ProductPath(), IDR_PAYLOAD_DESCRIPTOR);
    PayloadDescriptor described;
    ASSERT_TRUE(PayloadDescriptor::Decode(descriptor, described)) << descriptor;
    // The descriptor stamped into the downloaded product still gives the payload's size.
    EXPECT_EQ(described.payloadSize, payload.size());
    // The payload stays where it came: the new resources go after it.
    PayloadDescriptor served;
    ASSERT_TRUE(PayloadDescriptor::Decode(Block(copies_.File("wrapped"), IDR_PAYLOAD_DESCRIPTOR), served));
    EXPECT_EQ(described.stubSize, served.stubSize);
    // The payload must sit unchanged at the stub size's offset, so stamping only added to the file
    // after it.
    EXPECT_TRUE(ReadFileBytes(ProductPath()).compare(described.stubSize, payload.size(), payload) == 0);
    const std::string taken = copies_.File("taken.bin");
    // The payload is extracted with the product's own descriptor and compared byte for byte with
    // the original.
    ASSERT_EQ(PayloadFile().ExtractPayload(ProductPath(), descriptor, taken), PayloadResult::Ok);
    EXPECT_TRUE(ReadFileBytes(taken) == payload) << "the payload taken out differs from the one wrapped";
    EXPECT_EQ(Block(ProductPath(), IDR_PAYLOAD_CRC), Crc(served_));
    EXPECT_EQ(Block(ProductPath(), IDR_PRODUCT_NAME), kProductName);
    // Stamping leaves no ".tmp" file beside the product.
    EXPECT_FALSE(PathExists(ProductPath() + ".tmp"));

    Send("1");
    ASSERT_TRUE(Await("Closed: OK"));
    EXPECT_TRUE(ExitsWith(0));
    std::string ran;
    ASSERT_TRUE(ProductRan(ran));
    // The wrapped product still starts and reports the CRC it was stamped with.
    EXPECT_NE(ran.find("payload-crc " + Crc(served_) + "\n"), std::string::npos) << ran;
}

// ---------------------------------------------------------------- an incomplete copy

struct IncompleteCase {
    const char* name;
    // removed holds the block id taken out of config_. A value of 0 means config_ is cleared
    // entirely.
    int removed;  // the block taken out; 0: no configuration at all
};
void PrintTo(const IncompleteCase& c, std::ostream* out) { *out << c.name; }

class IncompleteCopy : public EndToEnd, public testing::WithParamInterface<IncompleteCase> {};

TEST_P(IncompleteCopy, ReportsError100WithoutOpeningTheWindow)
{
    const IncompleteCase& c = GetParam();
    if (c.removed == 0)
        config_.clear();
    else
        config_.erase(c.removed);
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Error: Download cannot continue."));
    std::string details;
    ASSERT_TRUE(AwaitPrefix("Details: ", &details));
    const std::string reference = "Reference number: QZRHM100";
    // std::min keeps the offset from wrapping when details is shorter than the reference. In that
    // case the whole text is compared and fails.
    EXPECT_EQ(details.substr(details.size() - std::min(details.size(), reference.size())), reference) << details;
    ASSERT_TRUE(Await("Choose: ok/escape"));
    Send("ok");
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(1));
    const std::string output = Output();
    // No "Button:" line in the output shows that the window never opened. No settings file shows
    // that nothing was stored.
    EXPECT_EQ(output.find("Button:"), std::string::npos) << output;
    EXPECT_FALSE(PathExists(UserSettingsStore().Path()));
}

INSTANTIATE_TEST_SUITE_P(Copies, IncompleteCopy,
                         testing::Values(IncompleteCase{"no_configuration", 0},
                                         IncompleteCase{"no_product_key", IDR_PRODUCT_LICENSE_ID}),
                         [](const testing::TestParamInfo<IncompleteCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace haulmark::test
