/*
 * Checks how PayloadFile puts data into a product file and takes it back out. A trailer is a text
 * appended to the file, followed by a 12-byte record (a 1, the text length and four zero bytes)
 * and a 39-byte end marker. A descriptor is Base64 of a marker, a version and the payload and stub
 * sizes. ExtractPayload uses it to find where the payload starts and how long it is, and
 * AppendPayload uses it to check the stub size it expects. Results are compared as plain numbers
 * through Code. FileSizeLimit makes writes fail partway, so the tests can check that failed
 * appends leave the product as it was and that failed extractions leave no incomplete destination.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "payload/Base64.h"
#include "payload/PayloadFile.h"
#include "support/TempDir.h"

namespace haulmark {
namespace {

using test::FileSize;
using test::PathExists;
using test::PatternBytes;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The length 39 keeps the explicit zero byte after the 38 marker characters.
const std::string kTrailerMarker("{103488EC-A975-428e-A947-BA80867EC14B}\0", 39);
const std::string kDescriptorMarker("{A7836F22-6E90-4eb7-9C48-51BE380875AE}\0", 39);

int Code(PayloadResult result) { return static_cast<int>(result); }

// Bytes go lowest first; for example, Le(10, 4) gives 0A 00 00 00.
std::string Le(uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(char(value >> (8 * i) & 0xFF));
    return out;
}

// 39 + 2 + 2 + 4 + 4 = 51 bytes. Because 51 is a multiple of 3, Base64 turns them into exactly 68
// characters with no '=' padding.
std::string DescriptorText(int16_t version, uint32_t payloadSize, uint32_t stubSize)
{
    return Base64Encode(kDescriptorMarker + Le(uint16_t(version), 2) + Le(0, 2) + Le(payloadSize, 4) +
                        Le(stubSize, 4));
}

// Writes past `bytes` fail with EFBIG instead of raising SIGXFSZ, as on a
// full disk, until the guard goes out of scope.
class FileSizeLimit {
public:
    // The old limit and handler are saved before anything changes, and only the soft limit is
    // lowered. Ignoring SIGXFSZ makes a write past the limit return EFBIG instead of ending the
    // process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored first, so no later write can still meet the lowered limit once the
    // handler returns.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
};

struct ProgressLog {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // This signature matches the callback form the payload functions take, with context pointing
    // at the log that collects each (total, done) pair.
    static void Record(uint64_t total, uint64_t done, void* context)
    {
        static_cast<ProgressLog*>(context)->calls.emplace_back(total, done);
    }
};

// --- Trailer ----------------------------------------------------------------

TEST(PayloadTrailer, IsAppendedWithTheDocumentedLayout)
{
    TempDir dir;
    const std::string path = dir.File("product");
    const std::string stub = PatternBytes(1000);
    WriteFileBytes(path, stub);

    PayloadFile payload(path);
    EXPECT_FALSE(payload.HasTrailer(path));
    EXPECT_EQ(Code(payload.AppendTrailer(path, "0123456789")), 0);

    const std::string bytes = ReadFileBytes(path);
    // 61 = 10 text bytes + 12 record bytes + 39 marker bytes.
    ASSERT_EQ(bytes.size(), stub.size() + 61);
    const std::string expected = stub + "0123456789" + std::string("\x01\x00\x00\x00", 4) + Le(10, 4) +
                                 std::string(4, '\0') + kTrailerMarker;
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(payload.HasTrailer(path));
}

TEST(PayloadTrailer, IsWrittenWholeWithThePumpAfter)
{
    TempDir dir;
    const std::string path = dir.File("product");
    WriteFileBytes(path, "MZ");
    const std::string text = PatternBytes(10000, 3);
    int pumps = 0;
    PayloadFile payload;
    payload.setPump([&] { ++pumps; });

    EXPECT_EQ(Code(payload.AppendTrailer(path, text)), 0);
    EXPECT_EQ(pumps, 1);  // text, record and marker go in one write
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.substr(2, text.size()), text);
    // The length word follows the record's leading 1, four bytes after the text.
    EXPECT_EQ(bytes.substr(2 + text.size() + 4, 4), Le(10000, 4));
}

TEST(PayloadTrailer, IsRefusedWhereItCannotGo)
{
    TempDir dir;
    PayloadFile payload;
    const std::string path = dir.File("product");
    WriteFileBytes(path, "stub");
    ASSERT_EQ(Code(payload.AppendTrailer(path, "first")), 0);
    const std::string once = ReadFileBytes(path);

    // A file that already ends in a trailer gets 6 and keeps its bytes.
    EXPECT_EQ(Code(payload.AppendTrailer(path, "second")), 6);
    EXPECT_EQ(ReadFileBytes(path), once);

    // A missing file gets 3 and is not created.
    EXPECT_EQ(Code(payload.AppendTrailer(dir.File("missing"), "text")), 3);
    EXPECT_FALSE(PathExists(dir.File("missing")));
    // /dev/full opens but every write fails, so the result is the write-failure code 6.
    EXPECT_EQ(Code(payload.AppendTrailer("/dev/full", "text")), 6);
}

TEST(PayloadTrailer, AFailedWriteLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string path = dir.File("product");
    const std::string stub = PatternBytes(1000);
    WriteFileBytes(path, stub);
    PayloadFile payload;
    {
        // The 1000-byte stub plus 5000 text bytes cannot fit under 3000, and the file goes back to
        // the 1000-byte stub.
        FileSizeLimit limit(3000);
        EXPECT_EQ(Code(payload.AppendTrailer(path, PatternBytes(5000, 2))), 6);
    }
    EXPECT_EQ(ReadFileBytes(path), stub);
}

TEST(PayloadTrailer, AFailedAppendTellsTheSystemError)
{
    TempDir dir;
    const std::string path = dir.File("product");
    WriteFileBytes(path, "stub");
    PayloadFile payload;
    // A limit of 4 is the size of "stub", so the first appended byte fails. A limit of 4 + 10 + 12
    // + 38 leaves room for everything but the marker's last byte, yet the file is still put back
    // to "stub". error receives the errno of whichever step failed.
    const struct {
        const char* name;
        std::string path;
        rlim_t limit;
        int code;
        int error;
    } cases[] = {
        {"missing", dir.File("missing"), RLIM_INFINITY, 3, ENOENT},
        {"no room for a byte", path, 4, 6, EFBIG},
        {"no room for the marker", path, 4 + 10 + 12 + 38, 6, EFBIG},
    };
    for (const auto& c : cases) {
        int error = -1;
        {
            FileSizeLimit limit(c.limit);
            EXPECT_EQ(Code(payload.AppendTrailer(c.path, "0123456789", &error)), c.code) << c.name;
        }
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(ReadFileBytes(path), "stub") << c.name;
    }
    int error = -1;
    ASSERT_EQ(Code(payload.AppendTrailer(path, "0123456789", &error)), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Code(payload.AppendTrailer(path, "again", &error)), 6);
    EXPECT_EQ(error, 0) << "a trailer already there is no system error";
}

TEST(PayloadTrailer, ATextClaimedBeyondTheLimitIsNotRead)
{
    TempDir dir;
    // Each file is kMaxTrailerText + 100 bytes before the record, so the claimed text always fits
    // inside the file and only the limit decides. A claim of exactly the limit is read; one more
    // is refused.
    for (const uint32_t claimed : {PayloadFile::kMaxTrailerText, PayloadFile::kMaxTrailerText + 1}) {
        const std::string path = dir.File("claim" + std::to_string(claimed));
        WriteFileBytes(path, "");
        std::filesystem::resize_file(path, PayloadFile::kMaxTrailerText + 100);  // sparse: no disk used
        // The record is a 1, the claimed length and four zero bytes, the same as AppendTrailer
        // writes.
        std::string record = std::string("\x01\x00\x00\x00", 4) + Le(claimed, 4) + std::string(4, '\0');
        std::ofstream(path, std::ios::binary | std::ios::app) << record << kTrailerMarker;
        std::string text;
        EXPECT_EQ(PayloadFile().ReadTrailer(path, text), claimed == PayloadFile::kMaxTrailerText) << claimed;
    }
}

TEST(PayloadTrailer, IsFoundOnlyWhenTheLastBytesAreTheWholeMarker)
{
    // Only the last 39 bytes matter, and they must be the whole marker. The marker without its
    // zero byte, the marker missing its first character, a byte after the marker and the
    // descriptor's marker all fail, and so does a missing file.
    TempDir dir;
    const struct {
        std::string bytes;
        bool hasTrailer;
    } cases[] = {
        {"", false},
        {kTrailerMarker.substr(0, 38), false},
        {kTrailerMarker.substr(1), false},
        {kTrailerMarker, true},
        {"stub" + kTrailerMarker, true},
        {kTrailerMarker + "x", false},
        {kDescriptorMarker, false},
    };
    PayloadFile payload;
    int index = 0;
    for (const auto& c : cases) {
        const std::string path = dir.File("f" + std::to_string(index++));
        WriteFileBytes(path, c.bytes);
        EXPECT_EQ(payload.HasTrailer(path), c.hasTrailer) << "case " << index;
    }
    EXPECT_FALSE(payload.HasTrailer(dir.File("missing")));
}

// --- Descriptor -------------------------------------------------------------

TEST(PayloadDescriptorText, IsRecognisedByItsMarker)
{
    // The text must decode as Base64 and start with the full descriptor marker. The version is not
    // checked here, and the marker alone with no sizes is enough.
    const struct {
        std::string text;
        bool isDescriptor;
    } cases[] = {
        {"", false},
        {DescriptorText(1, 5, 7), true},
        {DescriptorText(2, 5, 7), true},  // a newer version is still a descriptor
        {Base64Encode(kDescriptorMarker), true},
        {Base64Encode(kDescriptorMarker.substr(0, 38)), false},
        {Base64Encode(kTrailerMarker + std::string(12, '\0')), false},
        {DescriptorText(1, 5, 7) + "A", false},  // length not a multiple of 4
        {"not base64 at all", false},
    };
    int index = 0;
    for (const auto& c : cases)
        EXPECT_EQ(PayloadFile::IsDescriptor(c.text), c.isDescriptor) << "case " << index++;
}

TEST(PayloadDescriptorText, DescribesStubAndPayloadInSixtyEightCharacters)
{
    TempDir dir;
    WriteFileBytes(dir.File("stub"), PatternBytes(100000, 1));
    WriteFileBytes(dir.File("payload"), PatternBytes(5000000, 2));
    std::string text;
    PayloadFile payload;
    ASSERT_EQ(Code(payload.BuildDescriptor(dir.File("stub"), dir.File("payload"), text)), 0);

    // 51 decoded bytes give 68 characters, as in DescriptorText.
    EXPECT_EQ(text.size(), 68u);
    EXPECT_EQ(text.find('='), std::string::npos);
    // BuildDescriptor writes version 1, then the payload size before the stub size, each taken
    // from the file's length.
    EXPECT_EQ(Base64Decode(text), kDescriptorMarker + Le(1, 2) + Le(0, 2) + Le(5000000, 4) + Le(100000, 4));
    EXPECT_TRUE(PayloadFile::IsDescriptor(text));
}

TEST(PayloadDescriptorText, SizesMustFitThirtyTwoBits)
{
    // 0xFFFFFFFF is accepted and 0x100000000 gets 6, whether the large file is given as stub or
    // payload. A missing file in either place gets 2.
    TempDir dir;
    WriteFileBytes(dir.File("stub"), "stub");
    const struct {
        uint64_t payloadSize;
        int code;
    } cases[] = {
        {0xFFFFFFFFull, 0},
        {0x100000000ull, 6},
    };
    PayloadFile payload;
    for (const auto& c : cases) {
        const std::string path = dir.File("sparse");
        WriteFileBytes(path, "");
        std::filesystem::resize_file(path, c.payloadSize);  // sparse: no disk used
        std::string text;
        EXPECT_EQ(Code(payload.BuildDescriptor(dir.File("stub"), path, text)), c.code) << c.payloadSize;
        EXPECT_EQ(Code(payload.BuildDescriptor(path, dir.File("stub"), text)), c.code) << c.payloadSize;
    }
    std::string text;
    EXPECT_EQ(Code(payload.BuildDescriptor(dir.File("missing"), dir.File("stub"), text)), 2);
    EXPECT_EQ(Code(payload.BuildDescriptor(dir.File("stub"), dir.File("missing"), text)), 2);
}

// --- Extraction -------------------------------------------------------------

class PayloadExtraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        stub_ = PatternBytes(100000, 1);
        payloadBytes_ = PatternBytes(5000000, 2);
        // The 777 bytes after the payload check that extraction stops after exactly payloadSize
        // bytes.
        WriteFileBytes(Product(), stub_ + payloadBytes_ + PatternBytes(777, 3));
        descriptor_ = DescriptorText(1, uint32_t(payloadBytes_.size()), uint32_t(stub_.size()));
    }
    std::string Product() const { return dir_.File("product"); }
    std::string Destination() const { return dir_.File("payload.out"); }

    TempDir dir_;
    std::string stub_, payloadBytes_, descriptor_;
};

TEST_F(PayloadExtraction, CopiesExactlyThePayloadEvenWithMoreBytesAfterIt)
{
    PayloadFile payload(Product());
    int pumps = 0;
    payload.setPump([&] { ++pumps; });
    ProgressLog progress;

    ASSERT_EQ(Code(payload.ExtractPayload(Product(), descriptor_, Destination(), &ProgressLog::Record, &progress)),
              0);
    EXPECT_EQ(ReadFileBytes(Destination()), payloadBytes_);

    // 5000000 / 4096 rounds up to 1221 chunks, the last holding 5000000 - 1220 * 4096 = 2880
    // bytes. The pump runs and progress is reported once per chunk.
    const size_t chunks = (payloadBytes_.size() + 4095) / 4096;
    EXPECT_EQ(pumps, int(chunks));
    ASSERT_EQ(progress.calls.size(), chunks);
    // Each progress call passes the total, then the bytes copied so far.
    EXPECT_EQ(progress.calls[0], std::make_pair(uint64_t(5000000), uint64_t(4096)));
    EXPECT_EQ(progress.calls.back(), std::make_pair(uint64_t(5000000), uint64_t(5000000)));
}

TEST_F(PayloadExtraction, RefusesWithTheDocumentedCodes)
{
    PayloadFile payload;
    // The marker with no sizes passes IsDescriptor but still gets 4 here because it has no sizes,
    // and version 2 gets 5. In none of these cases is the destination created.
    const struct {
        std::string product;
        std::string descriptor;
        std::string destination;
        int code;
        const char* why;
    } cases[] = {
        {dir_.File("missing"), descriptor_, Destination(), 2, "product missing"},
        {Product(), "", Destination(), 4, "empty descriptor"},
        {Product(), Base64Encode("something else entirely"), Destination(), 4, "not a descriptor"},
        {Product(), Base64Encode(kDescriptorMarker), Destination(), 4, "marker without sizes"},
        {Product(), DescriptorText(2, 10, 10), Destination(), 5, "version 2"},
        {Product(), descriptor_, dir_.File("no/such/folder/out"), 6, "destination folder missing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Code(payload.ExtractPayload(c.product, c.descriptor, c.destination)), c.code) << c.why;
        EXPECT_FALSE(PathExists(c.destination)) << c.why;
    }
}

TEST_F(PayloadExtraction, AProductEndingBeforeItsPayloadFailsAndLeavesNoDestination)
{
    const std::string truncated = dir_.File("truncated");
    // Only 4000000 of the 5000000 payload bytes follow the stub, so the request cannot be met. The
    // result is 4, and no destination file remains.
    WriteFileBytes(truncated, stub_ + payloadBytes_.substr(0, 4000000));
    PayloadFile payload;
    EXPECT_EQ(Code(payload.ExtractPayload(truncated, descriptor_, Destination())), 4);
    EXPECT_FALSE(PathExists(Destination()));
}

TEST_F(PayloadExtraction, AFailedWriteRemovesTheIncompleteDestination)
{
    PayloadFile payload;
    {
        // About 1 MB of the 5 MB payload fits under the limit. The partly written destination is
        // then removed, while /dev/full below is kept because it is a device.
        FileSizeLimit limit(1000000);
        EXPECT_EQ(Code(payload.ExtractPayload(Product(), descriptor_, Destination())), 6);
    }
    EXPECT_FALSE(PathExists(Destination()));
    EXPECT_EQ(Code(payload.ExtractPayload(Product(), descriptor_, "/dev/full")), 6);
    EXPECT_TRUE(PathExists("/dev/full"));  // devices are not removed
}

TEST_F(PayloadExtraction, AnEmptyPayloadGivesAnEmptyFile)
{
    PayloadFile payload;
    // A payload size of 0 still creates the destination file, and it stays empty.
    EXPECT_EQ(Code(payload.ExtractPayload(Product(), DescriptorText(1, 0, 100000), Destination())), 0);
    EXPECT_EQ(FileSize(Destination()), 0);
}

// --- Appending a payload ----------------------------------------------------

TEST(PayloadAppend, AddsThePayloadAfterTheStubForExtractionLater)
{
    TempDir dir;
    const std::string stub = PatternBytes(30000, 1), bytes = PatternBytes(100000, 2);
    WriteFileBytes(dir.File("stub"), stub);
    WriteFileBytes(dir.File("payload"), bytes);
    // The product starts as exactly the stub the descriptor was built from, so the stub-size check
    // passes and the append makes it stub + payload.
    WriteFileBytes(dir.File("product"), stub);
    PayloadFile payload;
    int pumps = 0;
    payload.setPump([&] { ++pumps; });
    std::string descriptor;
    ASSERT_EQ(Code(payload.BuildDescriptor(dir.File("stub"), dir.File("payload"), descriptor)), 0);
    ProgressLog progress;

    ASSERT_EQ(Code(payload.AppendPayload(dir.File("product"), dir.File("payload"), descriptor,
                                         &ProgressLog::Record, &progress)),
              0);
    EXPECT_EQ(ReadFileBytes(dir.File("product")), stub + bytes);
    EXPECT_EQ(pumps, 25);  // 100000 / 4096, rounded up
    EXPECT_EQ(progress.calls.back(), std::make_pair(uint64_t(100000), uint64_t(100000)));

    // The same descriptor then extracts the appended bytes unchanged.
    ASSERT_EQ(Code(payload.ExtractPayload(dir.File("product"), descriptor, dir.File("out"))), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("out")), bytes);
}

TEST(PayloadAppend, RefusesWithTheDocumentedCodesAndLeavesTheProduct)
{
    TempDir dir;
    WriteFileBytes(dir.File("product"), "product bytes");
    WriteFileBytes(dir.File("payload"), "payload bytes");
    const struct {
        std::string product;
        std::string payloadPath;
        std::string descriptor;
        int code;
        const char* why;
    } cases[] = {
        {dir.File("missing"), dir.File("payload"), "", 2, "product missing"},
        {dir.File("product"), dir.File("missing"), "", 3, "payload missing"},
        {dir.File("product"), dir.File("payload"), DescriptorText(1, 13, 12), 8, "stub size differs"},
        {dir.File("product"), dir.File("payload"), Base64Encode("nothing"), 4, "not a descriptor"},
    };
    PayloadFile payload;
    for (const auto& c : cases) {
        EXPECT_EQ(Code(payload.AppendPayload(c.product, c.payloadPath, c.descriptor)), c.code) << c.why;
        EXPECT_EQ(ReadFileBytes(dir.File("product")), "product bytes") << c.why;
    }
    // None of the refusals created the missing file, and a stub size of 13 matching the product is
    // accepted.
    EXPECT_FALSE(PathExists(dir.File("missing")));
    EXPECT_EQ(Code(payload.AppendPayload(dir.File("product"), dir.File("payload"), DescriptorText(1, 13, 13))), 0);
}

TEST(PayloadAppend, AFailedWriteCutsTheProductBack)
{
    TempDir dir;
    const std::string stub = PatternBytes(1000, 1);
    WriteFileBytes(dir.File("product"), stub);
    WriteFileBytes(dir.File("payload"), PatternBytes(10000, 2));
    PayloadFile payload;
    {
        // 1000 stub bytes plus 10000 payload bytes exceed 5000. The empty descriptor does not stop
        // the append before writing, and the failed write cuts the product back to its 1000 bytes.
        FileSizeLimit limit(5000);
        EXPECT_EQ(Code(payload.AppendPayload(dir.File("product"), dir.File("payload"), "")), 6);
    }
    EXPECT_EQ(ReadFileBytes(dir.File("product")), stub);
}

}  // namespace
}  // namespace haulmark
