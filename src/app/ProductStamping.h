#pragma once

#include <cstdint>
#include <string>

namespace haulmark {

// Product files of this size or more are stamped by an appended trailer
// instead of by rewriting their resources.
constexpr uint64_t kLargePayloadThreshold = 681574400;  // 650 MiB
constexpr const char* kPayloadCrcName = "PayloadCRC";

// Stamps a downloaded product with the purchase configuration and the
// download's CRC-32: by trailer for large products, else through its
// resources. False when the product could not be stamped.
bool StampProduct(const std::string& productPath, uint32_t checksum);

// The two ways of stamping; false when the product could not be restored
// around its payload.
bool StampByResources(const std::string& productPath, uint32_t checksum);
bool StampByTrailer(const std::string& productPath, uint32_t checksum);

}  // namespace haulmark
