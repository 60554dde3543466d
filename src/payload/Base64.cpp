/*
 * Converts bytes to and from standard Base64. Encoding hands whole 3-byte groups to OpenSSL's
 * EVP_EncodeBlock in bounded chunks. Decoding is done here, one alphabet character at a time,
 * through SextetOf.
 */
#include "payload/Base64.h"

#include <algorithm>
#include <cstdint>
#include <openssl/evp.h>

namespace haulmark {

namespace {

// EVP_EncodeBlock takes an int length: encode in whole 3-byte groups.
constexpr size_t kEncodeChunk = 3 * 16384;

int SextetOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

std::string Base64Encode(const void* data, size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    // Sized for one full chunk's output (4 characters per 3 bytes) plus the terminating zero that
    // EVP_EncodeBlock writes. Every chunk but the last is a multiple of 3, so only the last can
    // end in padding.
    std::string block(kEncodeChunk / 3 * 4 + 1, '\0');
    for (size_t done = 0; done < size; done += kEncodeChunk) {
        const size_t part = std::min(kEncodeChunk, size - done);
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(block.data()), in + done,
                                            static_cast<int>(part));
        text.append(block, 0, static_cast<size_t>(written));
    }
    return text;
}

std::string Base64Encode(const std::string& bytes) { return Base64Encode(bytes.data(), bytes.size()); }

std::string Base64Decode(const std::string& text)
{
    std::string bytes;
    if (text.size() % 4 != 0)
        return bytes;
    bytes.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int bitCount = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '=' || c == '\0')
            break;
        const int sextet = SextetOf(c);
        if (sextet < 0)
            continue;
        // The mask keeps 24 bits, more than the at most 13 pending bits need. Example for one
        // group of 4: after the 2nd character 12 bits are held, so the top 8 become a byte and 4
        // remain. The 3rd character leaves 2 bits and the 4th leaves none.
        bits = (bits << 6 | uint32_t(sextet)) & 0xFFFFFF;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<char>(bits >> bitCount & 0xFF));
        }
    }
    return bytes;
}

}  // namespace haulmark
