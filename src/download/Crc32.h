#pragma once

#include <cstddef>
#include <cstdint>

namespace haulmark {

// The IEEE 802.3 CRC-32 (reflected polynomial 0xEDB88320, start value all
// ones, final complement), computed by libdeflate.
class Crc32 {
public:
    Crc32() = default;
    // Goes on from the CRC-32 of the bytes before.
    explicit Crc32(uint32_t before) : value_(before) {}
    void Update(const void* data, size_t size);
    void Reset() { value_ = 0; }
    uint32_t Value() const { return value_; }

private:
    uint32_t value_ = 0;  // zlib keeps the complemented register
};

}  // namespace haulmark
