/*
 * Signs and seals transaction payloads and makes handshake ids. TxnDigest gives a Base64 SHA-1
 * signature. TxnSeal enciphers the text with RC4 under the signature's first 16 characters.
 * TxnUnseal reverses this with the same key cut from the received signature.
 */
#include "server/TxnCrypto.h"

#include <cstdio>
#include <exception>

#include "crypto/Cipher.h"
#include "crypto/CipherKey.h"
#include "crypto/Digest.h"
#include "crypto/RandomSource.h"
#include "payload/Base64.h"
#include "platform/Clock.h"
#include "platform/LittleEndian.h"

namespace haulmark {

namespace {

constexpr size_t kSealKeyLength = 16;

// RC4 from the start of the key stream under the raw key bytes.
KCrypto::SecureBuffer RunRc4(KCrypto::CipherInterface& cipher, const std::string& key, const void* data,
                             size_t size)
{
    // The key is set and the cipher initialized on every call, so each run starts the RC4 stream
    // afresh; sealing and unsealing therefore line up byte for byte.
    KCrypto::CipherKey rawKey(cipher);
    rawKey.SetKey(key.data(), key.size());
    cipher.Initialize(rawKey);
    KCrypto::SecureBuffer output;
    cipher.Process(output, KCrypto::SecureBuffer(data, size));
    return output;
}

}  // namespace

std::string TxnDigest(const std::string& text)
{
    KCrypto::Sha1Digest sha1;
    sha1.Update(text.data(), text.size());
    const KCrypto::DigestValue digest = sha1.Final();
    return Base64Encode(digest.Data(), digest.Length());
}

std::string TxnSeal(const std::string& text, const std::string& digest)
{
    KCrypto::Rc4Encryptor cipher;
    const KCrypto::SecureBuffer sealed = RunRc4(cipher, digest.substr(0, kSealKeyLength), text.data(), text.size());
    return Base64Encode(sealed.Data(), sealed.Length());
}

std::string TxnUnseal(const std::string& sealed, const std::string& signature)
{
    // An empty key cannot key the cipher; such an answer never validates.
    if (signature.empty())
        return std::string();
    const std::string decoded = Base64Decode(sealed);
    try {
        KCrypto::Rc4Decryptor cipher;
        const KCrypto::SecureBuffer plain =
            RunRc4(cipher, signature.substr(0, kSealKeyLength), decoded.data(), decoded.size());
        return std::string(reinterpret_cast<const char*>(plain.Data()), plain.Length());
    } catch (const std::exception&) {
        // A signature that cannot key the cipher belongs to no answer.
        return std::string();
    }
}

std::string FormatHandshakeId(uint32_t tickCount, uint32_t random)
{
    char id[16];
    // Shifting by 16 keeps only the low 16 bits of the tick count, in the top half: tick
    // 0x12345678 and random 0xABCDEF01 give 0x5678EF01, printed as "5678ef01".
    std::snprintf(id, sizeof id, "%08x", (tickCount << 16) | (random & 0xFFFFu));
    return id;
}

std::string MakeHandshakeId()
{
    unsigned char bytes[4] = {};
    KCrypto::RandomSource source;
    source.Generate(bytes, sizeof bytes);
    // LoadLe32 reads the four random bytes in little-endian order; only their low 16 bits reach
    // the id.
    return FormatHandshakeId(TickCount(), LoadLe32(bytes));
}

}  // namespace haulmark
