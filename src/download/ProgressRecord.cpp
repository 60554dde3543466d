/*
 * Encodes, writes, reads and checks the progress record kept beside a partial file. A record is a
 * magic, then the written and synced points (bytes and CRC), then the same tail a stopped partial
 * file ends with, its bytes done set to the written point. Records are written whole through
 * WriteFileAtomically and read back with a size limit. FileHoldsPoint confirms a point by
 * recomputing the CRC of the file's first bytes.
 */
#include "download/ProgressRecord.h"

#include <cstring>
#include <vector>

#include "download/Crc32.h"
#include "download/PartialFile.h"
#include "platform/FileSystem.h"
#include "platform/LittleEndian.h"

namespace haulmark {

namespace {

constexpr char kRecordMagic[8] = {'Q', 'Z', 'R', 'P', 'R', 'O', 'G', '1'};
// The 8-byte magic and two 16-byte points (8 bytes of count, a 4-byte CRC, 4 zero bytes) end at
// 40, where the tail starts.
constexpr size_t kPrefixSize = 40;
// A record names two paths; anything much larger is not one of ours.
constexpr int64_t kMaxRecordSize = 1 << 20;

void AppendPoint(std::string& out, const ProgressPoint& point)
{
    AppendLe64(out, point.bytes);
    AppendLe32(out, point.crc);
    AppendLe32(out, 0);
}

ProgressPoint LoadPoint(const std::string& bytes, size_t offset)
{
    return {LoadLe64(bytes, offset), LoadLe32(bytes, offset + 8)};
}

}  // namespace

std::string ProgressRecordPath(const std::string& partialPath) { return partialPath + ".ckpt"; }

std::string ProgressRecordBytes(const ProgressRecord& record)
{
    std::string bytes(kRecordMagic, sizeof kRecordMagic);
    AppendPoint(bytes, record.written);
    AppendPoint(bytes, record.synced);
    TransferInfo info = record.info;
    // The tail's bytes done follows the written point, so ParseProgressRecord's check that the two
    // agree holds for every record written here.
    info.bytesDone = record.written.bytes;
    bytes += PartialFileTail(record.finalPath, record.url, info);
    return bytes;
}

bool ParseProgressRecord(const std::string& bytes, ProgressRecord& record)
{
    if (bytes.size() < kPrefixSize || std::memcmp(bytes.data(), kRecordMagic, sizeof kRecordMagic) != 0)
        return false;
    ProgressRecord loaded;
    loaded.written = LoadPoint(bytes, 8);
    loaded.synced = LoadPoint(bytes, 24);
    if (!ParsePartialFileTail(bytes.substr(kPrefixSize), loaded.info, loaded.finalPath, loaded.url))
        return false;
    // The synced point never lies beyond what was written, and the header
    // counts what was written.
    if (loaded.synced.bytes > loaded.written.bytes || loaded.info.bytesDone != loaded.written.bytes)
        return false;
    record = loaded;
    return true;
}

bool WriteProgressRecord(const std::string& path, const ProgressRecord& record, bool sync)
{
    return WriteFileAtomically(path, ProgressRecordBytes(record), sync);
}

bool ReadProgressRecord(const std::string& path, ProgressRecord& record)
{
    std::string bytes;
    return ReadSmallRegularFile(path, kMaxRecordSize, bytes) && ParseProgressRecord(bytes, record);
}

bool FileHoldsPoint(File& file, const ProgressPoint& point)
{
    if (file.Size() < 0 || uint64_t(file.Size()) < point.bytes || !file.Seek(0))
        return false;
    Crc32 sum;
    std::vector<char> block(1 << 20);
    // The file is read in 1 MiB blocks, so a point of 2.5 MiB takes two full blocks and one of 0.5
    // MiB. A point of 0 bytes reads nothing and compares the CRC of no data.
    for (uint64_t left = point.bytes; left > 0;) {
        const size_t size = left < block.size() ? size_t(left) : block.size();
        if (!file.ReadExact(block.data(), size))
            return false;
        sum.Update(block.data(), size);
        left -= size;
    }
    return sum.Value() == point.crc;
}

}  // namespace haulmark
