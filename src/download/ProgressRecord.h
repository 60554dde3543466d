#pragma once

#include <cstdint>
#include <string>

#include "download/TransferTypes.h"

namespace haulmark {

// A point of a download: the first bytes of the payload and their CRC-32.
struct ProgressPoint {
    uint64_t bytes = 0;
    uint32_t crc = 0;  // of payload bytes 0 .. bytes
    bool operator==(const ProgressPoint& other) const { return bytes == other.bytes && crc == other.crc; }
};

// While a download runs its partial file holds payload bytes only; its header
// is written when the transfer stops. So that a download that ends without a
// stop (a crash, a kill, a power cut) is not lost, a small record beside the
// partial file tells how far the file holds received bytes:
//
//   offset 0   8  magic "QZRPROG1"
//          8   8  written: bytes in the file (what a killed process leaves)
//          16  4  CRC-32 of those bytes
//          20  4  reserved, zero
//          24  8  synced: bytes known to be on the disk (what a power cut leaves)
//          32  4  CRC-32 of those bytes
//          36  4  reserved, zero
//          40  .  the header a stopped partial file carries after its payload,
//                 with its length and end marker, bytes done = written
//
// (integers little-endian). The record is replaced whole, through a rename,
// so that it is always one version or the next. A resume checks the CRCs
// against the file before it trusts either point.
struct ProgressRecord {
    ProgressPoint written;
    ProgressPoint synced;
    TransferInfo info;  // bytesDone equals written.bytes
    std::string finalPath;
    std::string url;
};

// The record's name: the partial path and ".ckpt".
std::string ProgressRecordPath(const std::string& partialPath);

// The record's bytes, and their reading back: false for foreign or damaged
// bytes.
std::string ProgressRecordBytes(const ProgressRecord& record);
bool ParseProgressRecord(const std::string& bytes, ProgressRecord& record);

// Replaces the record at path; with sync the record is on the disk when this
// returns. False when it could not be written (the old one then stays).
bool WriteProgressRecord(const std::string& path, const ProgressRecord& record, bool sync);
// Reads and checks a record; false for a missing, foreign or damaged file.
bool ReadProgressRecord(const std::string& path, ProgressRecord& record);

class File;
// True when the open file's first point.bytes bytes have the point's CRC-32.
bool FileHoldsPoint(File& file, const ProgressPoint& point);

}  // namespace haulmark
