/*
 * Exercises StampProduct, StampByTrailer and IsStampedWith, which take the purchase carried by the
 * own module and put it, with a payload checksum, into a downloaded product. A product that can
 * hold resources gets them written in place, with every original byte past the ELF header unmoved.
 * A wrapped product keeps its payload where its descriptor says, and an ELF with an appended
 * archive gets a trailer after its last byte instead. Running out of room, simulated with
 * RLIMIT_FSIZE in a forked child, must leave the product exactly as downloaded and the folder free
 * of extra files. Products that cannot carry a stamp are left untouched while the call still
 * reports success.
 */
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <elf.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/ProductStamping.h"
#include "config/EmbeddedConfig.h"
#include "payload/Base64.h"
#include "payload/PayloadFile.h"
#include "platform/FileSystem.h"
#include "platform/OwnModule.h"
#include "server/ResourceDataList.h"
#include "tools/StampFixture.h"

namespace haulmark::test {
namespace {

constexpr uint32_t kChecksum = 3735928559u;  // 0xDEADBEEF
// Decimal form of kChecksum, the text expected in the checksum block and in the trailer.
const std::string kChecksumText = "3735928559";

// Lists the names in folder apart from "." and "..", sorted so tests can compare them with an
// exact list; a folder that cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every byte of before is still where it was, the ELF header aside.
void ExpectBodyUnchanged(const std::string& before, const std::string& after)
{
    // The stamped file must be longer, and its bytes from just past a 64-bit ELF header to the old
    // end must equal the originals.
    ASSERT_GT(after.size(), before.size());
    EXPECT_TRUE(after.compare(sizeof(Elf64_Ehdr), before.size() - sizeof(Elf64_Ehdr), before,
                              sizeof(Elf64_Ehdr)) == 0)
        << "bytes of the product as downloaded moved or changed";
}

void ExpectReadelfAgrees(const std::string& path)
{
    // readelf must parse the headers, segments and sections with nothing on stderr and list a
    // section named .rsrc.
    const CommandResult readelf = RunCapturing({"readelf", "-W", "-h", "-l", "-S", path});
    EXPECT_EQ(readelf.status, 0) << readelf.err;
    EXPECT_EQ(readelf.err, "");
    EXPECT_NE(readelf.out.find(" .rsrc "), std::string::npos) << readelf.out;
}

// Outcome of a stamp run in a child process: whether it succeeded and the reason text it reported.
struct ChildStamp {
    bool stamped = false;
    std::string why;
};

// StampProduct in a child process whose files cannot grow beyond limit, a
// full disk's stand-in: writes past it fail with EFBIG instead of raising
// SIGXFSZ.
ChildStamp StampWithFileSizeLimit(const std::string& product, rlim_t limit)
{
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped{};
        ::getrlimit(RLIMIT_FSIZE, &capped);
        // Only the soft limit is lowered; the hard limit keeps the value getrlimit returned.
        capped.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &capped);
        std::string why;
        const bool stamped = StampProduct(product, kChecksum, &why);
        // Exit status 0 means stamped, 1 means failed with the reason sent through the pipe, and 2
        // means the reason could not be written; the parent counts 2 as a test failure.
        const ssize_t written = ::write(pipeEnds[1], why.data(), why.size());
        ::_exit(stamped ? 0 : written >= 0 ? 1 : 2);
    }
    ::close(pipeEnds[1]);
    ChildStamp result;
    char buffer[512];
    // The parent has closed its write end, so this read reaches end of file once the child exits,
    // and the whole reason is collected before waitpid.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.why.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << status;
    result.stamped = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// The running program's own module is a stamped copy of a real program that
// carries the whole purchase, banner and icon.
class ProductStamping : public testing::Test {
protected:
    // Each test starts with a stamped own module that carries the full configuration, the banner
    // and the icon.
    void SetUp() override
    {
        own_ = StampedProgram(ownDir_, "own", FullConfiguration());
        SetOwnModulePath(own_);
    }
    void TearDown() override { SetOwnModulePath(""); }

    // Returns the block's text, or "<absent>" when ReadProductFileBlock finds none.
    static std::string Block(const std::string& path, int id)
    {
        std::string text = "<absent>";
        ReadProductFileBlock(path, id, text);
        return text;
    }

    // A wrapped product: the program as stub, a payload behind it.
    std::string WrappedProduct(const std::string& name, const std::string& payload)
    {
        // Stub and payload stay in work_ and only the wrapped output goes into dir_, so listings
        // of dir_ show the product alone.
        const std::string stub = CopyOfProgram(work_, name + ".stub");
        WriteFileBytes(work_.File(name + ".payload"), payload);
        const std::string product = dir_.File(name);
        const CommandResult wrapped = Stamp({"wrap", stub, work_.File(name + ".payload"), product});
        EXPECT_EQ(wrapped.status, 0) << wrapped.err;
        return product;
    }

    // A program with block 25 set to descriptor and payload bytes behind it.
    std::string ProductDescribedAs(const std::string& name, const std::string& descriptor,
                                   const std::string& payload)
    {
        const std::string product = CopyOfProgram(dir_, name);
        // The descriptor is written as a resource first and the payload appended raw afterwards,
        // so a descriptor that disagrees with the bytes can be built.
        EXPECT_TRUE(WriteProductFileBlock(product, IDR_PAYLOAD_DESCRIPTOR, descriptor));
        WriteFileBytes(product, ReadFileBytes(product) + payload);
        return product;
    }

    TempDir ownDir_, work_, dir_;  // dir_ holds the products alone
    std::string own_;
};

TEST_F(ProductStamping, APlainProductGetsThePurchaseAndTheChecksumWithItsBytesInPlace)
{
    const std::string product = CopyOfProgram(dir_, "Setup.exe");
    const std::string before = ReadFileBytes(product);
    // The inode is recorded so that stamping can be shown to rewrite the same file rather than
    // replace it with a new one.
    struct stat original {};
    ASSERT_EQ(::stat(product.c_str(), &original), 0);

    // why starts out non-empty to prove that a success clears it.
    std::string why = "untouched";
    ASSERT_TRUE(StampProduct(product, kChecksum, &why));
    EXPECT_EQ(why, "");

    ExpectBodyUnchanged(before, ReadFileBytes(product));
    struct stat stamped {};
    ASSERT_EQ(::stat(product.c_str(), &stamped), 0);
    EXPECT_EQ(stamped.st_ino, original.st_ino);
    ExpectReadelfAgrees(product);
    for (int id : {1, 3, 6, 7, 8, 9, 13})
        EXPECT_EQ(Block(product, id), Block(own_, id)) << id;
    // Block 25 stays absent in a plain product, unlike in a wrapped one.
    for (int id : {11, 16, 17, 20, 21, 22, 25, 26, 27, 28, 31})
        EXPECT_EQ(Block(product, id), "<absent>") << id;
    EXPECT_EQ(Block(product, IDR_PAYLOAD_CRC), kChecksumText);
    ExpectSameImages(own_, product);
    const CommandResult run = RunCapturing({product});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("string 1: Setup Tool.exe"), std::string::npos) << run.out;
    // No temporary file is left beside the product.
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Setup.exe"});
}

TEST_F(ProductStamping, AWrappedProductKeepsItsPayloadWhereItsDescriptorSays)
{
    const std::string payload = PatternBytes((1 << 20) + 3, 9);
    const std::string product = WrappedProduct("Setup.exe", payload);
    const std::string before = ReadFileBytes(product);
    const std::string descriptor = Block(product, IDR_PAYLOAD_DESCRIPTOR);

    std::string why;
    ASSERT_TRUE(StampProduct(product, kChecksum, &why)) << why;

    ExpectBodyUnchanged(before, ReadFileBytes(product));
    ExpectReadelfAgrees(product);
    // Stamping leaves the descriptor block exactly as it was.
    EXPECT_EQ(Block(product, IDR_PAYLOAD_DESCRIPTOR), descriptor);
    EXPECT_EQ(Block(product, IDR_PAYLOAD_CRC), kChecksumText);
    EXPECT_EQ(Block(product, IDR_PRODUCT_NAME), "Setup Tool.exe");
    ASSERT_EQ(PayloadFile().ExtractPayload(product, descriptor, work_.File("taken")), PayloadResult::Ok);
    EXPECT_TRUE(ReadFileBytes(work_.File("taken")) == payload);
    EXPECT_EQ(RunCapturing({product}).status, 0);
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Setup.exe"});
    EXPECT_TRUE(IsStampedWith(product, kChecksum));
}

TEST_F(ProductStamping, AFullDiskLeavesTheProductByteForByteAsDownloaded)
{
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> make;
    } kinds[] = {
        {"plain", [this](const std::string& name) { return CopyOfProgram(dir_, name); }},
        {"wrapped", [this](const std::string& name) { return WrappedProduct(name, PatternBytes(300000, 4)); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // A copy stamped without a limit tells how much stamping appends.
        const std::string measured = kind.make("measured");
        // Stamping must add more than 4096 bytes, so each limit below falls strictly inside the
        // growth.
        const auto size = rlim_t(FileSize(measured));
        ASSERT_TRUE(StampProduct(measured, kChecksum, nullptr));
        const auto stampedSize = rlim_t(FileSize(measured));
        ASSERT_GT(stampedSize, size + 4096);
        ::unlink(measured.c_str());

        const std::string product = kind.make("Setup.exe");
        const std::string downloaded = ReadFileBytes(product);
        // Limits run from the original size to one byte short of the stamped size: a 100000-byte
        // product stamped to 120000 bytes is tried at 100000, 100001, 110000 and 119999.
        for (const rlim_t limit : {size, size + 1, size + (stampedSize - size) / 2, stampedSize - 1}) {
            SCOPED_TRACE(limit - size);
            const ChildStamp child = StampWithFileSizeLimit(product, limit);
            EXPECT_FALSE(child.stamped);
            EXPECT_EQ(child.why, kStampNoDiskSpaceText);
            EXPECT_TRUE(ReadFileBytes(product) == downloaded) << "the product was changed";
            // No temporary file remains beside the product after a failure.
            EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Setup.exe"});
            EXPECT_FALSE(IsStampedWith(product, kChecksum));
        }
        // Just enough room: stamped.
        const ChildStamp child = StampWithFileSizeLimit(product, stampedSize);
        EXPECT_TRUE(child.stamped) << child.why;
        EXPECT_TRUE(IsStampedWith(product, kChecksum));
        ::unlink(product.c_str());
    }
}

TEST_F(ProductStamping, AProgramWithAnAppendedArchiveGetsATrailerAndKeepsEveryByte)
{
    // An installer whose archive follows the program, found where the ELF
    // content ends: its headers must not move.
    const std::string product = dir_.File("Setup.exe");
    CopyOfProgram(work_, "program");
    // 200000 bytes follow the program, so the ELF content ends before the file does.
    const std::string downloaded = ReadFileBytes(work_.File("program")) + PatternBytes(200000, 5);
    WriteFileBytes(product, downloaded);
    ::chmod(product.c_str(), 0755);

    std::string why;
    ASSERT_TRUE(StampProduct(product, kChecksum, &why)) << why;

    const std::string stamped = ReadFileBytes(product);
    ASSERT_GT(stamped.size(), downloaded.size());
    // The whole downloaded file is a prefix of the stamped one: the trailer is only appended.
    EXPECT_TRUE(stamped.compare(0, downloaded.size(), downloaded) == 0) << "a byte of the product changed";
    std::string text;
    // ReadTrailer yields the trailer's XML, which lists the checksum under kPayloadCrcName next to
    // the purchase blocks.
    ASSERT_TRUE(PayloadFile().ReadTrailer(product, text));
    const ResourceDataList entries(text);
    ASSERT_EQ(entries.Entries().count(IDR_PAYLOAD_CRC), 1u);
    EXPECT_EQ(entries.Entries().at(IDR_PAYLOAD_CRC).name, kPayloadCrcName);
    EXPECT_EQ(entries.Entries().at(IDR_PAYLOAD_CRC).value, kChecksumText);
    EXPECT_EQ(entries.Entries().at(IDR_PRODUCT_NAME).value, "Setup Tool.exe");
    EXPECT_TRUE(IsStampedWith(product, kChecksum));
    EXPECT_EQ(RunCapturing({product}).status, 0);
}

// The trailer carries the purchase byte for byte, even a licence that holds
// a CDATA section of its own.
TEST_F(ProductStamping, TheTrailerCarriesEveryValueByteForByte)
{
    const std::string licence = "<License><![CDATA[terms & <conditions>]]></License>]]>";
    // Block 3 mixes two CDATA sections around a comment. Block 7 splits each "]]>" across
    // neighbouring CDATA sections, the standard way to put that sequence into XML.
    own_ = StampedProgram(ownDir_, "own-with-cdata",
                          "<ResourceData>"
                          "<Resource ID=\"1\">Setup Tool.exe</Resource>"
                          "<Resource ID=\"3\"><![CDATA[ SN ]]><!--c--><![CDATA[  1  ]]></Resource>"
                          "<Resource ID=\"7\"><![CDATA[<License><![CDATA[terms & <conditions>]]]]>"
                          "<![CDATA[></License>]]]]><![CDATA[>]]></Resource>"
                          "<Resource ID=\"9\">5</Resource>"
                          "</ResourceData>");
    SetOwnModulePath(own_);
    const std::string product = dir_.File("Setup.exe");
    CopyOfProgram(work_, "program");
    WriteFileBytes(product, ReadFileBytes(work_.File("program")) + PatternBytes(1000, 5));

    std::string why;
    ASSERT_TRUE(StampProduct(product, kChecksum, &why)) << why;
    std::string text;
    ASSERT_TRUE(PayloadFile().ReadTrailer(product, text));
    const ResourceDataList entries(text);
    // Five entries: the four configured blocks plus the checksum.
    ASSERT_EQ(entries.Entries().size(), 5u) << text;
    EXPECT_EQ(entries.Entries().at(IDR_PRODUCT_NAME).value, "Setup Tool.exe");
    // The blanks inside each CDATA section are kept and the comment is dropped, so " SN " and "  1
    // " join into " SN   1  ".
    EXPECT_EQ(entries.Entries().at(IDR_SERIAL_NUMBER).value, " SN   1  ");
    EXPECT_EQ(entries.Entries().at(IDR_DIGITAL_LICENSE_XML).value, licence);
    EXPECT_EQ(entries.Entries().at(IDR_DOWNLOAD_SIZE).value, "5");
    EXPECT_EQ(entries.Entries().at(IDR_PAYLOAD_CRC).value, kChecksumText);
    EXPECT_TRUE(IsStampedWith(product, kChecksum));
}

TEST_F(ProductStamping, WhatCannotCarryAStampStaysAsDownloadedWithoutFailing)
{
    const struct {
        const char* name;
        std::function<std::string()> make;
    } cases[] = {
        {"a script", [this] {
             WriteFileBytes(dir_.File("p"), "#!/bin/sh\necho setup\n");
             return dir_.File("p");
         }},
        {"a program whose resources are damaged", [this] {
             const std::string product = StampedProgram(dir_, "p", "<R><Resource ID=\"1\">x</Resource></R>", false);
             std::string bytes = ReadFileBytes(product);
             // Overwrites the first byte of the last occurrence of kResourceMagic in the file.
             bytes[bytes.rfind(kResourceMagic)] = 'X';
             WriteFileBytes(product, bytes);
             return product;
         }},
        {"a product ending in someone else's trailer", [this] {
             const std::string product = CopyOfProgram(dir_, "p");
             // An empty ResourceData trailer that some other tool appended.
             EXPECT_EQ(PayloadFile().AppendTrailer(product, "<ResourceData />"), PayloadResult::Ok);
             return product;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string product = c.make();
        const std::string downloaded = ReadFileBytes(product);
        std::string why;
        // The call succeeds with an empty reason, but the file is unchanged and is not reported as
        // stamped.
        EXPECT_TRUE(StampProduct(product, kChecksum, &why));
        EXPECT_EQ(why, "");
        EXPECT_TRUE(ReadFileBytes(product) == downloaded);
        EXPECT_FALSE(IsStampedWith(product, kChecksum));
        ::unlink(product.c_str());
        ::unlink((product + ".xml").c_str());
    }
}

TEST_F(ProductStamping, AWrappedProductThatCannotBeTrustedFailsAndStaysAsDownloaded)
{
    const std::string payload = PatternBytes(50000, 6);
    // A version-2 descriptor with small sizes, which the stamper must reject as too new.
    PayloadDescriptor newer;
    newer.version = 2;
    newer.payloadSize = 10;
    newer.stubSize = 10;
    const struct {
        const char* name;
        std::function<std::string()> make;
        const char* why;
    } cases[] = {
        {"cut short", [&] {
             const std::string product = WrappedProduct("p", payload);
             // Removing the last byte leaves the file shorter than its descriptor says.
             EXPECT_EQ(::truncate(product.c_str(), off_t(FileSize(product) - 1)), 0);
             return product;
         },
         "The downloaded file is incomplete."},
        {"a descriptor without sizes", [&] {
             // A base64 descriptor holding only the marker, with none of the size fields.
             return ProductDescribedAs("p", Base64Encode(std::string(PayloadDescriptorMarker, kPayloadMarkerSize)),
                                         payload);
         },
         "The downloaded file is damaged."},
        {"a descriptor of a newer version",
         [&] { return ProductDescribedAs("p", newer.Encode(), payload); },
         "The downloaded file is of a newer kind than this program can finish."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string product = c.make();
        const std::string downloaded = ReadFileBytes(product);
        std::string why;
        EXPECT_FALSE(StampProduct(product, kChecksum, &why));
        // The reason is the exact user-facing sentence for each kind of damage.
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(ReadFileBytes(product) == downloaded);
        EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"p"});
        ::unlink(product.c_str());
    }
}

TEST_F(ProductStamping, IsStampedWithTellsAStampedProductFromOneStillToBeStamped)
{
    const std::string byResources = CopyOfProgram(dir_, "resources");
    ASSERT_TRUE(StampProduct(byResources, kChecksum, nullptr));
    const std::string byTrailer = dir_.File("trailer");
    WriteFileBytes(byTrailer, "not a program, with a trailer");
    // StampByTrailer stamps a file that is not a program by appending a trailer.
    ASSERT_TRUE(StampByTrailer(byTrailer, kChecksum, nullptr));
    const std::string otherName = dir_.File("other-name");
    WriteFileBytes(otherName, "a trailer whose entry 30 is named otherwise");
    ResourceDataList list;
    // Entry 30 with the right value but a different name must not count as a stamp.
    list.Add(IDR_PAYLOAD_CRC, "SomethingElse", kChecksumText);
    ASSERT_EQ(PayloadFile().AppendTrailer(otherName, list.ToXml()), PayloadResult::Ok);
    // A file whose whole content is the checksum text, with no trailer.
    WriteFileBytes(dir_.File("text"), kChecksumText);

    // Only the matching checksum under the expected name counts. A wrong checksum, an unstamped
    // program, a bare text file and a missing path all give false.
    const struct {
        std::string path;
        uint32_t checksum;
        bool stamped;
    } cases[] = {
        {byResources, kChecksum, true},
        {byResources, kChecksum - 1, false},
        {byTrailer, kChecksum, true},
        {byTrailer, 0, false},
        {CopyOfProgram(dir_, "unstamped"), kChecksum, false},
        {otherName, kChecksum, false},
        {dir_.File("text"), kChecksum, false},
        {dir_.File("missing"), kChecksum, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsStampedWith(c.path, c.checksum), c.stamped) << FileNameOf(c.path) << " " << c.checksum;
}

TEST_F(ProductStamping, ALargeProductOnAFullDiskGetsNoHalfTrailer)
{
    const std::string product = dir_.File("Large.bin");
    WriteFileBytes(product, "");
    ASSERT_EQ(::truncate(product.c_str(), off_t(kLargePayloadThreshold)), 0);  // sparse: no disk used
    // 100 bytes of room past the file are not enough for the stamp. The file must keep its size
    // and gain no partial trailer.
    const ChildStamp child = StampWithFileSizeLimit(product, kLargePayloadThreshold + 100);
    EXPECT_FALSE(child.stamped);
    EXPECT_EQ(child.why, kStampNoDiskSpaceText);
    EXPECT_EQ(FileSize(product), (long long)kLargePayloadThreshold);
    EXPECT_FALSE(PayloadFile().HasTrailer(product));
}

}  // namespace
}  // namespace haulmark::test
