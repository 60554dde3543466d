#pragma once

#include <cstddef>
#include <string>

namespace haulmark {

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(const void* data, size_t size);
std::string Base64Encode(const std::string& bytes);

// Decodes text whose length as given is a multiple of 4; any other length
// yields nothing. Characters outside the alphabet are skipped; decoding
// stops at "=" or at a zero byte. A final partial group yields the bytes
// its characters fully determine: 2 characters give 1 byte, 3 give 2, a
// lone character gives none; bits left over are dropped.
std::string Base64Decode(const std::string& text);

}  // namespace haulmark
