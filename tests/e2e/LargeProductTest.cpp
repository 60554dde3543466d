// A product of more than 4 GiB, served by the fault server without being
// stored: paused past 4 GiB, left with Yes, resumed by the next run, and
// stamped with a CRC-32 of every byte.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/EmbeddedConfig.h"
#include "download/PartialFile.h"
#include "e2e/EndToEndFixture.h"
#include "payload/PayloadFile.h"
#include "platform/File.h"
#include "server/ResourceDataList.h"

namespace haulmark::test {
namespace {

// The fault server's /virtual/ files: byte i of the pattern of kPeriod bytes.
constexpr uint64_t kPeriod = 1048573;
constexpr uint64_t kProductSize = (5ull << 30) + 12345;
constexpr uint64_t kFourGiB = 4ull << 30;

unsigned char VirtualByte(uint64_t i) { return static_cast<unsigned char>((uint32_t((i % kPeriod) * 2654435761u)) >> 24); }

uint32_t VirtualCrc(uint64_t size)
{
    std::vector<unsigned char> period(kPeriod);
    for (uint64_t i = 0; i < kPeriod; ++i)
        period[i] = VirtualByte(i);
    uLong crc = crc32(0, Z_NULL, 0);
    for (uint64_t done = 0; done < size;) {
        const uint64_t count = std::min(kPeriod, size - done);
        crc = crc32(crc, period.data(), uInt(count));
        done += count;
    }
    return uint32_t(crc);
}

// Bytes of file at offset that must be the virtual file's.
testing::AssertionResult HoldsVirtualBytesAt(const std::string& path, uint64_t offset, size_t count)
{
    File file;
    std::string bytes(count, '\0');
    if (!file.Open(path, File::Mode::ReadOnly) || !file.Seek(int64_t(offset)) || !file.ReadExact(bytes.data(), count))
        return testing::AssertionFailure() << path << " cannot be read at " << offset;
    for (size_t i = 0; i < count; ++i)
        if (static_cast<unsigned char>(bytes[i]) != VirtualByte(offset + i))
            return testing::AssertionFailure() << "byte " << offset + i << " differs";
    return testing::AssertionSuccess();
}

using LargeProduct = EndToEnd;

TEST_F(LargeProduct, FiveGiBPausedResumedInANewRunAndStampedWithItsCrc)
{
    FaultServer faults;
    ASSERT_TRUE(faults.Start(root_.path()));
    // Past 4.3 GiB the server slows down for a while: long enough to pause
    // there, and to leave while the resumed transfer runs.
    const uint64_t slowFrom = kFourGiB + (300ull << 20);
    const uint64_t slowTo = slowFrom + (16ull << 20);
    const std::string url = faults.Url("/virtual/Setup.exe?size=" + std::to_string(kProductSize) +
                                       "&amp;slowfrom=" + std::to_string(slowFrom) + "&amp;slowto=" + std::to_string(slowTo));
    ASSERT_TRUE(StartTransactionServer(DownloadAnswer("<Location URL=\"" + url + "\"/>")));
    config_[IDR_DOWNLOAD_SIZE] = std::to_string(kProductSize);

    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Size: 5 GB"));
    Send("1");
    ASSERT_TRUE(Await("Button: Pause"));
    // On to 81 % and more: past 4 GiB, in the slow stretch.
    std::string progress;
    do {
        ASSERT_TRUE(AwaitPrefix("Progress: ", &progress));
    } while (std::atoi(progress.c_str() + std::strlen("Progress: ")) < 81);
    Send("1");
    ASSERT_TRUE(Await("Button: Resume"));
    Send("1");
    ASSERT_TRUE(Await("Button: Pause"));
    Send("2");
    ASSERT_TRUE(AwaitPrefix("Question: Cancel: Are you sure you want to cancel?"));
    ASSERT_TRUE(Await("Choose: yes/no/cancel"));
    Send("yes");
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(1));

    // The partial file keeps what arrived past 4 GiB, with a header of
    // 64-bit sizes at its end.
    {
        PartialFile partial;
        TransferInfo info;
        std::string finalPath, location;
        ASSERT_TRUE(partial.file().Open(PartialPath(), File::Mode::ReadOnly));
        ASSERT_TRUE(partial.ReadHeader(info, finalPath, location));
        EXPECT_GT(info.bytesDone, kFourGiB);
        EXPECT_LT(info.bytesDone, slowTo);
        EXPECT_EQ(info.totalSize, kProductSize);
        ASSERT_TRUE(HoldsVirtualBytesAt(PartialPath(), kFourGiB - 100, 200));
        ASSERT_TRUE(HoldsVirtualBytesAt(PartialPath(), info.bytesDone - 1000, 1000));
    }

    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Size: 5 GB"));
    ASSERT_TRUE(Await("Button: Resume"));
    Send("1");
    ASSERT_TRUE(Await("Status: Download complete. Click 'Install' to continue."));
    CloseInput();
    EXPECT_TRUE(ExitsWith(1));

    // The run asked only for the rest, with a 64-bit offset.
    long long resumedAt = -1;
    for (const std::string& line : faults.Requests()) {
        const size_t at = line.find(" bytes=");
        if (line.rfind("GET /virtual/", 0) == 0 && at != std::string::npos)
            resumedAt = std::atoll(line.c_str() + at + 7);
    }
    EXPECT_GT(resumedAt, (long long)kFourGiB);

    // Large products carry their stamp in a trailer after the payload.
    File product;
    ASSERT_TRUE(product.Open(ProductPath(), File::Mode::ReadOnly));
    EXPECT_GT(uint64_t(product.Size()), kProductSize);
    product.Close();
    ASSERT_TRUE(HoldsVirtualBytesAt(ProductPath(), kFourGiB - 100, 200));
    ASSERT_TRUE(HoldsVirtualBytesAt(ProductPath(), uint64_t(resumedAt) - 100, 200));
    ASSERT_TRUE(HoldsVirtualBytesAt(ProductPath(), kProductSize - 100, 100));
    std::string trailer;
    ASSERT_TRUE(PayloadFile().ReadTrailer(ProductPath(), trailer));
    const ResourceDataList entries(trailer);
    ASSERT_TRUE(entries.Entries().count(IDR_PAYLOAD_CRC)) << trailer;
    EXPECT_EQ(entries.Entries().at(IDR_PAYLOAD_CRC).value, std::to_string(VirtualCrc(kProductSize)));
}

}  // namespace
}  // namespace haulmark::test
