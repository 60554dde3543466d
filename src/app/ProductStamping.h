#pragma once

#include <cstdint>
#include <string>

namespace haulmark {

class File;

// Product files of this size or more are stamped by an appended trailer
// instead of by rewriting their resources.
constexpr uint64_t kLargePayloadThreshold = 681574400;  // 650 MiB
constexpr const char* kPayloadCrcName = "PayloadCRC";

// What StampProduct says when the disk or the quota is full.
extern const char* const kStampNoDiskSpaceText;

// Stamps a downloaded product with the purchase configuration and the
// download's CRC-32 (block 30, or the trailer's entry 30 "PayloadCRC"):
// - by trailer when the product is large (kLargePayloadThreshold or more);
// - through its resources, in place, when it is ELF and either ends with its
//   ELF content or is a wrapped product whose descriptor (block 25) places
//   the payload inside the file; the payload stays where it is;
// - by trailer when it is ELF with other bytes after its ELF content.
// On Windows the same for a Windows program, except that its resources are
// stamped on a copy of it beside it (a wrapped product's stub, its payload
// appended again behind a descriptor that says where), which then replaces
// the product.
// A product that cannot carry a stamp (not a program of the system, damaged,
// no room in 32-bit ELF, a trailer already there) stays as downloaded, and
// that is success. False, with *why set to a text a buyer can act on, when
// stamping failed: the product is then byte for byte as downloaded.
// held, when given, is the product opened with its lock, which keeps other
// copies of the program off it: it stays open as long as the writers allow.
// On Windows its share mode would refuse a writer, so it is closed just
// before the product is replaced or appended to; on Linux the lock is
// advisory and stays on.
bool StampProduct(const std::string& productPath, uint32_t checksum, std::string* why = nullptr,
                  File* held = nullptr);

// The two ways of stamping, with StampProduct's results.
bool StampByResources(const std::string& productPath, uint32_t checksum, std::string* why, File* held = nullptr);
bool StampByTrailer(const std::string& productPath, uint32_t checksum, std::string* why, File* held = nullptr);

// True when the product carries checksum, in block 30 or in its trailer's
// entry 30 "PayloadCRC": a stamped product, unlike one still to be stamped.
bool IsStampedWith(const std::string& productPath, uint32_t checksum);

}  // namespace haulmark
