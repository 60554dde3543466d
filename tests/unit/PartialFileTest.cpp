/*
 * Checks how a download's partial file is named, laid out and taken up again. For a new transfer
 * the test calls PartialFile::Prepare, writes payload through file(), then SaveProgress appends a
 * tail made of a header plus a 43-byte end, and Close releases the file. StopAfter runs that
 * sequence to get what a stopped download leaves on disk. PartialFileTail and ParsePartialFileTail
 * build and read the same tail without a file, in a 32-bit layout marked 1000 or a 64-bit one
 * marked 2000. A resuming Prepare reads the tail back into TransferInfo and the request, and
 * refuses a damaged file without changing it.
 */
#include <gtest/gtest.h>

#include "download/PartialFile.h"
#include "support/TempDir.h"

namespace haulmark {
namespace {

using test::FileSize;
using test::PathExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Only a dot in the file name counts, so the dot in the folder v1.2 is ignored. A name with no dot
// gains .QZR, and a name already ending in .QZR gains a second one, so the partial path still
// differs from the final path.
TEST(PartialPath, CutsTheFileNameAtItsLastDot)
{
    const struct {
        const char* finalPath;
        const char* partialPath;
    } cases[] = {
        {"/home/u/Downloads/Product.exe", "/home/u/Downloads/Product.QZR"},
        {"/home/u/v1.2/Product", "/home/u/v1.2/Product.QZR"},
        {"/srv/Product.tar.gz", "/srv/Product.tar.QZR"},
        {"Product.exe", "Product.QZR"},
        {"Product", "Product.QZR"},
        {"/d/Product.QZR", "/d/Product.QZR.QZR"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DerivePartialPath(c.finalPath), c.partialPath) << c.finalPath;
}

TEST(PartialHeader, LengthCountsFixedFieldsAndBothTexts)
{
    // The fixed fields take 40 bytes and each text adds only its own length, since both length
    // words and both zero bytes are among the 40: 20 + 50 + 40 = 110.
    EXPECT_EQ(PartialHeaderLength(std::string(20, 'p'), std::string(50, 'u')), 110u);
    EXPECT_EQ(PartialHeaderLength("", ""), 40u);
}

// Writes payload, then stops: what a stopped download leaves on disk.
std::string StopAfter(const TempDir& dir, const std::string& payload, const std::string& finalPath,
                      const std::string& url, const TransferInfo& info)
{
    // No resume flag is set, so Prepare starts a new partial file, and the TransferInfo it fills
    // is not looked at.
    DownloadRequest request;
    request.sizeStamp = DownloadRequest::kSizeStamp;
    request.url = url;
    request.finalPath = finalPath;
    PartialFile partial;
    TransferInfo ignored;
    EXPECT_EQ(partial.Prepare(request, ignored), StartResult::Ready);
    EXPECT_TRUE(partial.file().WriteAll(payload.data(), payload.size()));
    // The header records the info it is given, not anything counted from the bytes written before
    // it.
    EXPECT_TRUE(partial.SaveProgress(finalPath, url, info));
    partial.Close();
    (void)dir;
    // The file is read after Close, so the bytes seen are what a later start would find.
    return ReadFileBytes(partial.path());
}

TEST(PartialHeader, StoppedFileHasTheDocumentedLayoutByteForByte)
{
    TempDir dir;
    const std::string finalPath = dir.File("P.exe");
    const std::string url = "http://h/P.exe";
    TransferInfo info;
    info.rangeSupport = 1;
    info.totalSize = 0x01020304;
    info.bytesDone = 3;
    info.serverFileTime = 0x5A6B7C8D;
    const std::string bytes = StopAfter(dir, "abc", finalPath, url, info);

    // L counts the header from the magic through the URL's zero byte: 30 bytes of fixed fields,
    // two length words and two zero bytes make 40, then both texts.
    const uint32_t L = 40 + uint32_t(finalPath.size() + url.size());
    std::string expected = "abc";
    expected += "QZR001";
    expected += "1000";
    auto le32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
    };
    expected += le32(L);
    // rangeSupport takes four little-endian bytes in this layout.
    expected += std::string("\x01\x00\x00\x00", 4);
    expected += le32(0x01020304) + le32(3) + le32(0x5A6B7C8D);
    expected += le32(uint32_t(finalPath.size() + 1)) + finalPath + std::string(1, '\0');
    expected += le32(uint32_t(url.size() + 1)) + url + std::string(1, '\0');
    // The header length is repeated after the header. Together with the 39-byte end marker (38
    // characters and a zero byte) it makes the 43 bytes that follow the header.
    expected += le32(L);
    expected += std::string("{B280D0F5-1F8D-4bd3-B873-98FF2DA6CF1D}") + std::string(1, '\0');
    EXPECT_EQ(bytes, expected);
    // Here that is 3 payload bytes, then L, then 43.
    EXPECT_EQ(bytes.size(), 3 + L + 43);
}

// Sizes that fit 32 bits keep the layout every release reads; larger ones,
// and a known size of exactly 4 GiB - 1 (which would read as unknown),
// take the 64-bit one. Each reads back as it was.
TEST(PartialHeader, SizesOf4GiBAndMoreTakeTheWideLayoutAndReadBack)
{
    constexpr uint64_t kGiB = 1ull << 30;
    const struct {
        uint64_t total, done;
        const char* version;
    } cases[] = {
        {0xFFFFFFFEull, 5, "1000"},
        {kUnknownTotalSize, 0xFFFFFFFFull, "1000"},
        {0xFFFFFFFFull, 7, "2000"},
        {5 * kGiB + 3, 4 * kGiB + 1, "2000"},
        {kUnknownTotalSize, 5 * kGiB, "2000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.done));
        TransferInfo info;
        info.rangeSupport = 1;
        info.totalSize = c.total;
        info.bytesDone = c.done;
        info.serverFileTime = 77;
        const std::string tail = PartialFileTail("/d/P.exe", "http://h/P.exe", info);
        // The version sits right after the 6-byte magic. The expected size follows the same
        // narrow-or-wide choice the tail made: 40 or 48 fixed bytes, plus the texts, plus 43.
        EXPECT_EQ(tail.substr(6, 4), c.version);
        EXPECT_EQ(tail.size(), PartialHeaderLength("/d/P.exe", "http://h/P.exe", NeedsWideHeader(info)) + 43);
        TransferInfo back;
        std::string finalPath, url;
        ASSERT_TRUE(ParsePartialFileTail(tail, back, finalPath, url));
        EXPECT_EQ(back.totalSize, c.total);
        EXPECT_EQ(back.bytesDone, c.done);
        EXPECT_EQ(back.serverFileTime, 77u);
        EXPECT_EQ(back.rangeSupport, 1);
        EXPECT_EQ(finalPath, "/d/P.exe");
        EXPECT_EQ(url, "http://h/P.exe");
    }
}

TEST(PartialHeader, WideLayoutByteForByte)
{
    TransferInfo info;
    info.rangeSupport = 1;
    info.totalSize = 0x0000000102030405ull;
    info.bytesDone = 0x0000000100000010ull;
    info.serverFileTime = 0x5A6B7C8D;
    const std::string tail = PartialFileTail("F", "U", info);
    // The wide header has 48 fixed bytes, the narrow 40 plus four more for each of total and done.
    // "F" and "U" add one byte each.
    const uint32_t L = 48 + 2;
    auto le = [](uint64_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out.push_back(char(v >> (8 * i) & 0xFF));
        return out;
    };
    // rangeSupport shrinks to two bytes followed by two zero bytes, so the field keeps its
    // four-byte width; total and done take eight bytes each.
    const std::string expected = std::string("QZR0012000") + le(L, 4) + le(1, 2) + le(0, 2) +
                                 le(info.totalSize, 8) + le(info.bytesDone, 8) + le(0x5A6B7C8D, 4) + le(2, 4) +
                                 std::string("F\0", 2) + le(2, 4) + std::string("U\0", 2) + le(L, 4) +
                                 "{B280D0F5-1F8D-4bd3-B873-98FF2DA6CF1D}" + std::string(1, '\0');
    EXPECT_EQ(tail, expected);
}

TEST(PartialHeader, StopAfterNoBytesGivesHeaderOnly)
{
    TempDir dir;
    const std::string finalPath = dir.File("Product.bin");
    TransferInfo info;
    // A default TransferInfo and no payload leave only the tail, so the magic starts at byte 0.
    const std::string bytes = StopAfter(dir, "", finalPath, "http://x/y", info);
    EXPECT_EQ(bytes.size(), PartialHeaderLength(finalPath, "http://x/y") + 43);
    EXPECT_EQ(bytes.substr(0, 6), "QZR001");
}

class ResumeTest : public testing::Test {
protected:
    // A stopped partial file of 5 payload bytes for finalPath_.
    void SetUp() override
    {
        finalPath_ = dir_.File("Product.exe");
        partialPath_ = dir_.File("Product.QZR");
        TransferInfo info;
        info.rangeSupport = 1;
        info.totalSize = 100;
        info.bytesDone = 5;
        info.serverFileTime = 1234;
        StopAfter(dir_, "12345", finalPath_, "http://server/Product.exe", info);
    }

    // request.url is read back after Prepare, because a resume with an empty URL gets the URL
    // stored in the header.
    int Resume(std::string url, TransferInfo& info, PartialFile& partial)
    {
        DownloadRequest request;
        request.sizeStamp = DownloadRequest::kSizeStamp;
        request.url = std::move(url);
        request.finalPath = finalPath_;
        request.resume = 1;
        int result = partial.Prepare(request, info);
        resumedUrl_ = request.url;
        return result;
    }

    TempDir dir_;
    std::string finalPath_, partialPath_, resumedUrl_;
};

TEST_F(ResumeTest, HeaderGivesProgressAndUrl)
{
    TransferInfo info;
    PartialFile partial;
    ASSERT_EQ(Resume("", info, partial), StartResult::Ready);
    EXPECT_EQ(info.rangeSupport, 1);
    EXPECT_EQ(info.totalSize, 100u);
    EXPECT_EQ(info.bytesDone, 5u);
    EXPECT_EQ(info.serverFileTime, 1234u);
    EXPECT_EQ(resumedUrl_, "http://server/Product.exe");
    // The partial path is derived from the final path, not taken from the header.
    EXPECT_EQ(partial.path(), partialPath_);
}

TEST_F(ResumeTest, RequestUrlWinsOverHeader)
{
    TransferInfo info;
    PartialFile partial;
    // A URL given in the request is kept; the header's URL only fills an empty one.
    ASSERT_EQ(Resume("http://other/P", info, partial), StartResult::Ready);
    EXPECT_EQ(resumedUrl_, "http://other/P");
}

TEST_F(ResumeTest, DamagedFilesAreRefusedAndLeftAsTheyWere)
{
    const std::string good = ReadFileBytes(partialPath_);
    // L is the file size minus the 5 payload bytes and the 43-byte end.
    const size_t L = good.size() - 5 - 43;
    auto with = [&](size_t at, char c) {
        std::string bytes = good;
        bytes[at] = c;
        return bytes;
    };
    // Offsets count from the file start. Byte 5 is the magic's first byte. Byte 5 + 6 is the
    // version's first digit, which turns it into 2000 while the fields keep the narrow layout.
    // Byte size - 43 + 3 is the high byte of the trailing length, so 0x7F makes it at least
    // 0x7F000000. Byte 5 + 22 is the low byte of bytes done (after 6 magic, 4 version, 4 length, 4
    // range and 4 total), so it claims 9 against 5 payload bytes. Cutting all but the last 10
    // header bytes leaves a trailing length larger than what precedes it.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"end marker without its zero byte", good.substr(0, good.size() - 1)},
        {"end marker changed", with(good.size() - 2, 'X')},
        {"magic changed", with(5, 'X')},
        {"version changed", with(5 + 6, '2')},
        {"header length points before the file", with(good.size() - 43 + 3, '\x7F')},
        {"bytes done beyond the payload", with(5 + 22, '\x09')},
        {"header cut short", good.substr(0, 5) + good.substr(5 + L - 10)},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        WriteFileBytes(partialPath_, c.bytes);
        TransferInfo info;
        PartialFile partial;
        EXPECT_EQ(Resume("", info, partial), StartResult::BadPartialFile) << c.name;
        // Close runs before the read-back, so the unchanged bytes are checked with nothing still
        // holding the file.
        partial.Close();
        EXPECT_EQ(ReadFileBytes(partialPath_), c.bytes) << c.name;
    }
}

TEST_F(ResumeTest, MissingPartialFileCannotBeOpened)
{
    // Without the partial file a resume has nothing to take up and reports CannotOpenFile.
    std::remove(partialPath_.c_str());
    TransferInfo info;
    PartialFile partial;
    EXPECT_EQ(Resume("", info, partial), StartResult::CannotOpenFile);
}

TEST(PreparePartial, RequestsWithoutFinalPathOrUrlAreRefused)
{
    TempDir dir;
    const struct {
        const char* name;
        std::string url, finalPath;
        int expected;
    } cases[] = {
        {"no final path", "http://h/f", "", StartResult::CannotOpenFile},
        {"no url", "", dir.File("f.exe"), StartResult::NoUrl},
        {"final folder missing", "http://h/f", dir.File("missing/f.exe"), StartResult::CannotOpenFile},
    };
    for (const auto& c : cases) {
        DownloadRequest request;
        request.url = c.url;
        request.finalPath = c.finalPath;
        TransferInfo info;
        PartialFile partial;
        EXPECT_EQ(partial.Prepare(request, info), c.expected) << c.name;
    }
}

// The new partial file holds nothing yet, and says so in a header: a crash
// before the first byte leaves a file that a later start can take up.
TEST(PreparePartial, ProbeRemovesTheOldFinalFileAndCreatesAPartialThatHoldsNothing)
{
    TempDir dir;
    // Stale files sit at the final path, the partial path and the progress record path. A fresh
    // Prepare removes the first and third, and replaces the partial with a header-only file.
    WriteFileBytes(dir.File("P.exe"), "old product");
    WriteFileBytes(dir.File("P.QZR"), "old partial");
    WriteFileBytes(ProgressRecordPath(dir.File("P.QZR")), "an old record");
    DownloadRequest request;
    request.url = "http://h/P.exe";
    request.finalPath = dir.File("P.exe");
    TransferInfo info;
    PartialFile partial;
    ASSERT_EQ(partial.Prepare(request, info), StartResult::Ready);
    EXPECT_FALSE(PathExists(dir.File("P.exe")));
    EXPECT_FALSE(PathExists(ProgressRecordPath(dir.File("P.QZR"))));
    // The partial file holds only the header and its 43-byte end, with no payload.
    EXPECT_EQ(FileSize(dir.File("P.QZR")), PartialHeaderLength(request.finalPath, request.url) + 43);
    TransferInfo held;
    ASSERT_TRUE(ReadPartialProgress(dir.File("P.QZR"), held));
    EXPECT_EQ(held.bytesDone, 0u);
}

TEST(PreparePartial, ExplicitPartialPathIsUsedUnlessEqualToFinalPath)
{
    TempDir dir;
    DownloadRequest request;
    request.url = "http://h/P.exe";
    request.finalPath = dir.File("P.exe");
    request.partialPath = dir.File("elsewhere.part");
    TransferInfo info;
    PartialFile partial;
    ASSERT_EQ(partial.Prepare(request, info), StartResult::Ready);
    EXPECT_EQ(partial.path(), dir.File("elsewhere.part"));

    // A partial path equal to the final path is ignored, and the derived P.QZR is used instead.
    request.partialPath = request.finalPath;
    PartialFile second;
    ASSERT_EQ(second.Prepare(request, info), StartResult::Ready);
    EXPECT_EQ(second.path(), dir.File("P.QZR"));
}

TEST(PreparePartial, PartialFileInUseByAnotherTransferIsNotOpened)
{
    TempDir dir;
    DownloadRequest request;
    request.url = "http://h/P.exe";
    request.finalPath = dir.File("P.exe");
    TransferInfo info;
    PartialFile first;
    // first stays open while second tries the same derived path, so the second transfer's open
    // fails and it reports AlreadyRunning.
    ASSERT_EQ(first.Prepare(request, info), StartResult::Ready);
    PartialFile second;
    EXPECT_EQ(second.Prepare(request, info), StartResult::AlreadyRunning);
}

}  // namespace
}  // namespace haulmark
