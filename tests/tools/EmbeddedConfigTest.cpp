/*
 * Checks how the configuration embedded in the running program's own module is read, listed and
 * copied into other programs. Each fixture test first points the own-module path at a freshly
 * stamped copy through UseOwnModule, then calls the code under test. TearDown clears that path so
 * no later test reads a leftover module. Reading covers the startup values and their fallbacks,
 * the download-size conversion and the block names. CollectConfigurationXml gathers the blocks
 * that travel into XML in ascending ID order, and StampConfiguration copies purchase blocks,
 * banner and icon into a program file or into an open ResourceUpdater, stopping at the first
 * missing block.
 */
#include <gtest/gtest.h>

#include "config/EmbeddedConfig.h"
#include "payload/PayloadFile.h"
#include "platform/OwnModule.h"
#include "server/ResourceDataList.h"
#include "tools/StampFixture.h"

namespace haulmark::test {
namespace {

// The running program's own module is a stamped copy of a real program.
class EmbeddedConfigTest : public testing::Test {
protected:
    // Stamps a copy named "own" in dir_ with the given configuration, leaving out the banner and
    // icon images when withImages is false, and makes it the module the configuration readers
    // treat as the running program; a second call in one test points them at the new copy.
    void UseOwnModule(const std::string& config, bool withImages = true)
    {
        SetOwnModulePath(StampedProgram(dir_, "own", config, withImages));
    }
    // Resets the own-module path to the empty string so no later test reads this test's temporary
    // program.
    void TearDown() override { SetOwnModulePath(""); }

    // Returns the text of block id in the program at path, or "<absent>" when ReadProductFileBlock
    // finds no such block; the tests' "<absent>" expectations show that a missing block leaves
    // text as it was, which tells absence apart from an empty value.
    std::string Block(const std::string& path, int id)
    {
        std::string text = "<absent>";
        ReadProductFileBlock(path, id, text);
        return text;
    }

    // Temporary folder holding the stamped own module and every copy a test makes; it lives as
    // long as the test.
    TempDir dir_;
};

TEST_F(EmbeddedConfigTest, StartupValuesComeFromTheOwnModule)
{
    UseOwnModule(FullConfiguration());
    const StartupConfiguration values = ReadStartupConfiguration();
    EXPECT_EQ(values.productName, "Setup Tool.exe");
    EXPECT_EQ(values.productKey, "0A1B2C3D");
    EXPECT_EQ(values.downloadSizeText, "1,234,567");
    EXPECT_EQ(values.downloadSize, 1);  // the conversion stops at the first comma
    EXPECT_EQ(values.retailerCompanyName, "Retail & Sons");
    EXPECT_EQ(values.supportEmail, "help@retail.example");
    EXPECT_EQ(values.supportPhone, "+1 555 0100");
    EXPECT_TRUE(values.sharedSettingsMode);
    EXPECT_EQ(ReadProductFileName(values.productName), "SetupTool-2.1.exe");
}

TEST_F(EmbeddedConfigTest, MissingContactsAndFileNameFallBack)
{
    // Only blocks 1 and 9 are present and no images, so every contact field must come from its
    // default, while block 9's "42" converts in full because it has no separator.
    UseOwnModule("<R><Resource ID=\"1\">Tool</Resource><Resource ID=\"9\">42</Resource></R>", false);
    const StartupConfiguration values = ReadStartupConfiguration();
    EXPECT_EQ(values.retailerCompanyName, kDefaultRetailerCompanyName);
    EXPECT_EQ(values.supportEmail, kDefaultSupportEmail);
    EXPECT_EQ(values.supportPhone, kDefaultSupportPhone);
    EXPECT_EQ(values.downloadSize, 42);
    // With no block 20 at all, shared settings mode stays off.
    EXPECT_FALSE(values.sharedSettingsMode);
    // Without a file-name block, ".exe" is appended to the product name: "Tool" becomes
    // "Tool.exe".
    EXPECT_EQ(ReadProductFileName(values.productName), "Tool.exe");
}

TEST_F(EmbeddedConfigTest, SharedModeOnlyForExactlyOne)
{
    // Block 20 must be exactly "1". A leading blank, a second digit, "0" or no block (nullptr) all
    // leave the mode off, so leading whitespace is not skipped the way a numeric parse would skip
    // it.
    const struct {
        const char* block20;
        bool on;
    } cases[] = {{"1", true}, {" 1", false}, {"11", false}, {"0", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block20 ? c.block20 : "absent");
        std::string config = "<R><Resource ID=\"1\">Tool</Resource>";
        // The value is wrapped in CDATA so the blank in " 1" is part of the value the reader sees.
        if (c.block20)
            config += std::string("<Resource ID=\"20\"><![CDATA[") + c.block20 + "]]></Resource>";
        // Each case restamps the own module, replacing the previous case's copy.
        UseOwnModule(config + "</R>", false);
        EXPECT_EQ(ReadStartupConfiguration().sharedSettingsMode, c.on);
    }
}

TEST(DownloadSizeText, LeadingDigitsConversion)
{
    // ParseDownloadSize takes optional leading blanks and a sign, then digits up to the first
    // non-digit. "12abc" gives 12, text with no leading digit gives 0, values past 32 bits such as
    // 4294967296 are kept, and a run of digits too long for int64_t clamps to INT64_MAX.
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {{"1234567", 1234567},   {"  +42", 42},        {"-7", -7},  {"12abc", 12}, {"abc", 0},
                 {"", 0},                {"1,234", 1},         {"4294967296", 4294967296LL},
                 {"99999999999999999999", INT64_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseDownloadSize(c.text), c.value) << c.text;
}

// A block with a known name gets that name; any other ID is named IDR_BLOCK_ followed by its
// number, as block 2 shows.
TEST(ConfigBlockNames, NamedBlocksAndTheRest)
{
    EXPECT_EQ(ConfigBlockName(1), "IDR_PRODUCT_NAME");
    EXPECT_EQ(ConfigBlockName(27), "IDR_RETAILER_SUPPORT_PHONENUMBER");
    EXPECT_EQ(ConfigBlockName(2), "IDR_BLOCK_2");
}

TEST_F(EmbeddedConfigTest, CollectedXmlHoldsTheBlocksThatTravelInAscendingId)
{
    UseOwnModule(FullConfiguration());
    std::string xml;
    ASSERT_TRUE(CollectConfigurationXml(xml));
    // Parses the produced XML back into entries keyed by ID; iterating over them yields the IDs in
    // ascending order.
    const ResourceDataList list(xml);
    std::vector<int> ids;
    for (const auto& [id, entry] : list.Entries())
        ids.push_back(id);
    // Only these 14 IDs travel. Block 20, which the full configuration sets to turn shared mode
    // on, is left out of the collected XML.
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 6, 7, 8, 9, 11, 13, 16, 17, 22, 26, 27, 28}));
    // The license block's value keeps its markup and its "&amp;" exactly as stored.
    EXPECT_EQ(list.Entries().at(7).value, "<License holder=\"Buyer\">full &amp; final</License>");
    // Block 13 holds a single blank, the form an empty value takes.
    EXPECT_EQ(list.Entries().at(13).value, " ");
    // rfind at position 0 tests for a prefix: the ResourceData root, then block 1 in CDATA with
    // its Name attribute before its ID.
    EXPECT_EQ(xml.rfind("<ResourceData><Resource Name=\"IDR_PRODUCT_NAME\" ID=\"1\"><![CDATA[Setup Tool.exe]]>", 0), 0u);

    // Blocks given out of order (9, 6, 1, 20) come out ascending with block 20 dropped, which pins
    // the exact output string.
    UseOwnModule("<R><Resource ID=\"9\">5</Resource><Resource ID=\"6\">0A1B2C3D</Resource>"
                 "<Resource ID=\"1\">P</Resource><Resource ID=\"20\">1</Resource></R>",
                 false);
    ASSERT_TRUE(CollectConfigurationXml(xml));
    EXPECT_EQ(xml,
              "<ResourceData><Resource Name=\"IDR_PRODUCT_NAME\" ID=\"1\"><![CDATA[P]]></Resource>"
              "<Resource Name=\"IDR_PRODUCT_LICENSE_ID\" ID=\"6\"><![CDATA[0A1B2C3D]]></Resource>"
              "<Resource Name=\"IDR_DOWNLOAD_SIZE\" ID=\"9\"><![CDATA[5]]></Resource></ResourceData>");
}

TEST_F(EmbeddedConfigTest, StampConfigurationWritesPurchaseBlocksBannerAndIconIntoARealProgram)
{
    UseOwnModule(FullConfiguration());
    const std::string product = CopyOfProgram(dir_, "product");
    ASSERT_TRUE(StampConfiguration(product));
    const std::string own = OwnModulePath();
    // These purchase blocks are copied verbatim from the own module into the product.
    for (int id : {1, 3, 6, 7, 8, 9, 13})
        EXPECT_EQ(Block(product, id), Block(own, id)) << id;
    // None of these reach the product, including block 20, which the full configuration does set.
    for (int id : {11, 16, 17, 20, 21, 22, 26, 27, 28, 31})
        EXPECT_EQ(Block(product, id), "<absent>") << id;

    // The banner and icon images are copied as well, and the stamped product still runs and prints
    // its block 1.
    ExpectSameImages(own, product);
    const CommandResult run = RunCapturing({product});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("string 1: Setup Tool.exe"), std::string::npos) << run.out;
}

TEST_F(EmbeddedConfigTest, StampStopsAtTheFirstMissingBlockKeepingWhatWasWritten)
{
    // With only blocks 1, 3 and 6 in the own module the stamp fails. Blocks 1 and 3 stay written
    // but 6 does not, so a block that comes after the first missing one in the stamping order is
    // never written, even when it is present.
    UseOwnModule("<R><Resource ID=\"1\">P</Resource><Resource ID=\"3\">S</Resource><Resource ID=\"6\">K</Resource></R>");
    const std::string product = CopyOfProgram(dir_, "product");
    EXPECT_FALSE(StampConfiguration(product));
    EXPECT_EQ(Block(product, 1), "P");
    EXPECT_EQ(Block(product, 3), "S");
    EXPECT_EQ(Block(product, 6), "<absent>");
}

TEST_F(EmbeddedConfigTest, StampConfigurationFillsAnOpenUpdateAndLeavesTheCommitToTheCaller)
{
    UseOwnModule(FullConfiguration());
    const std::string product = CopyOfProgram(dir_, "product");
    // This snapshot proves that nothing reaches the disk before CommitInPlace.
    const std::string before = ReadFileBytes(product);
    {
        ResourceUpdater update;
        ASSERT_TRUE(update.Begin(product));
        // The overload that takes an updater only fills it; reading IDR_PRODUCT_NAME back from the
        // update sees the pending value.
        ASSERT_TRUE(StampConfiguration(update));
        std::string text;
        EXPECT_TRUE(update.ReadBlock(IDR_PRODUCT_NAME, text));
        EXPECT_EQ(text, "Setup Tool.exe");
        EXPECT_TRUE(ReadFileBytes(product) == before) << "written before the commit";
        // The caller can add its own blocks to the same update before committing, and they are
        // written to the file together with the purchase.
        ASSERT_TRUE(update.WriteBlock(IDR_PAYLOAD_CRC, "42"));
        ASSERT_TRUE(update.CommitInPlace());
    }
    for (int id : {1, 3, 6, 7, 8, 9, 13})
        EXPECT_EQ(Block(product, id), Block(OwnModulePath(), id)) << id;
    EXPECT_EQ(Block(product, IDR_PAYLOAD_CRC), "42");

    // The same failure rule: the first missing block ends it, what came
    // before stays in the update.
    UseOwnModule("<R><Resource ID=\"1\">P</Resource><Resource ID=\"3\">S</Resource>"
                 "<Resource ID=\"6\">K</Resource></R>");
    const std::string other = CopyOfProgram(dir_, "other");
    const std::string untouched = ReadFileBytes(other);
    ResourceUpdater update;
    ASSERT_TRUE(update.Begin(other));
    EXPECT_FALSE(StampConfiguration(update));
    std::string text;
    EXPECT_TRUE(update.ReadBlock(3, text));
    EXPECT_EQ(text, "S");
    EXPECT_FALSE(update.ReadBlock(6, text));
    // Discarding the partly filled update leaves the file byte for byte as it was.
    update.Discard();
    EXPECT_TRUE(ReadFileBytes(other) == untouched);
}

TEST_F(EmbeddedConfigTest, WrappedProductKeepsItsPayloadAroundTheStamping)
{
    UseOwnModule(FullConfiguration());
    const std::string stub = CopyOfProgram(dir_, "stub");
    const std::string payload = PatternBytes(1 << 20, 9);
    WriteFileBytes(dir_.File("payload.bin"), payload);
    const std::string product = dir_.File("Product.exe");
    ASSERT_EQ(Stamp({"wrap", stub, dir_.File("payload.bin"), product}).status, 0);

    // Take the payload out, stamp the stub, describe and put the payload back.
    const std::string descriptor = Block(product, IDR_PAYLOAD_DESCRIPTOR);
    // IDR_PAYLOAD_DESCRIPTOR of a wrapped product holds a descriptor that PayloadFile recognises.
    ASSERT_TRUE(PayloadFile::IsDescriptor(descriptor));
    PayloadFile files;
    const std::string held = product + ".tmp";
    // The order matters here: the payload is extracted to held, the stub is stamped and given its
    // checksum, a fresh descriptor is built from the stamped stub and held, and the descriptor is
    // written before AppendPayload so the block and the appended bytes agree.
    ASSERT_EQ(files.ExtractPayload(product, descriptor, held), PayloadResult::Ok);
    ASSERT_TRUE(StampConfiguration(product));
    ASSERT_TRUE(WriteProductFileBlock(product, IDR_PAYLOAD_CRC, "3735928559"));
    std::string fresh;
    ASSERT_EQ(files.BuildDescriptor(product, held, fresh), PayloadResult::Ok);
    ASSERT_TRUE(WriteProductFileBlock(product, IDR_PAYLOAD_DESCRIPTOR, fresh));
    ASSERT_EQ(files.AppendPayload(product, held, fresh), PayloadResult::Ok);

    EXPECT_EQ(Block(product, IDR_PAYLOAD_CRC), "3735928559");
    EXPECT_EQ(Block(product, IDR_PRODUCT_NAME), "Setup Tool.exe");
    const std::string stored = Block(product, IDR_PAYLOAD_DESCRIPTOR);
    // Extracting again with the stored descriptor gives back the original 1 MiB payload, and the
    // product still runs.
    ASSERT_EQ(files.ExtractPayload(product, stored, dir_.File("again")), PayloadResult::Ok);
    EXPECT_EQ(ReadFileBytes(dir_.File("again")), payload);
    EXPECT_EQ(RunCapturing({product}).status, 0);
}

TEST(WriteProductFileBlock, EmptyTextWritesNothing)
{
    TempDir dir;
    const std::string program = CopyOfProgram(dir, "p");
    const std::string before = ReadFileBytes(program);
    // Empty text is refused and the file keeps every byte; a path with no file behind it fails as
    // well.
    EXPECT_FALSE(WriteProductFileBlock(program, 30, ""));
    EXPECT_TRUE(ReadFileBytes(program) == before);
    EXPECT_FALSE(WriteProductFileBlock(dir.File("missing"), 30, "1"));
}

}  // namespace
}  // namespace haulmark::test
