#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace haulmark {

// Little-endian integers in byte buffers: the stored forms (resources,
// partial files, trailers, icon and bitmap headers) all use this order. The
// readers expect the caller to have checked that the bytes are there.

inline uint16_t LoadLe16(const void* at)
{
    const auto* bytes = static_cast<const unsigned char*>(at);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint32_t LoadLe32(const void* at)
{
    const auto* bytes = static_cast<const unsigned char*>(at);
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

inline uint64_t LoadLe64(const void* at)
{
    const auto* bytes = static_cast<const unsigned char*>(at);
    return uint64_t{LoadLe32(bytes)} | uint64_t{LoadLe32(bytes + 4)} << 32;
}

inline uint16_t LoadLe16(std::string_view bytes, size_t offset) { return LoadLe16(bytes.data() + offset); }
inline uint32_t LoadLe32(std::string_view bytes, size_t offset) { return LoadLe32(bytes.data() + offset); }
inline uint64_t LoadLe64(std::string_view bytes, size_t offset) { return LoadLe64(bytes.data() + offset); }

// Appends to any container of char (std::string, std::vector<char>).
template <class Bytes>
void AppendLe16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

template <class Bytes>
void AppendLe32(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

template <class Bytes>
void AppendLe64(Bytes& out, uint64_t value)
{
    AppendLe32(out, static_cast<uint32_t>(value));
    AppendLe32(out, static_cast<uint32_t>(value >> 32));
}

}  // namespace haulmark
