#pragma once

#include <cstdint>
#include <string>

namespace haulmark {

// Base64 of the SHA-1 digest of text: always 28 characters.
std::string TxnDigest(const std::string& text);

// RC4 under the first 16 characters of the text's digest, then Base64. The
// digest goes beside the sealed text as its signature.
std::string TxnSeal(const std::string& text, const std::string& digest);
// Deciphers a sealed text with the key taken from its signature (at most
// its first 16 bytes). A signature that cannot key the cipher gives nothing.
std::string TxnUnseal(const std::string& sealed, const std::string& signature);

// Eight lower-case hexadecimal digits: the low 16 bits of the tick count
// followed by 16 random bits.
std::string MakeHandshakeId();
std::string FormatHandshakeId(uint32_t tickCount, uint32_t random);

}  // namespace haulmark
