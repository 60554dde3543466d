#include "crypto/CipherKey.h"

#include <algorithm>

#include "crypto/Cipher.h"
#include "crypto/Digest.h"
#include "crypto/Exceptions.h"

namespace KCrypto {

namespace {

// The three constants below are part of the data format: whatever was
// enciphered under a key derived with one set of them deciphers only with
// exactly the same set. Never change them once data exists.

// Salt of mode 1: four ASCII letters and four zero bytes.
const unsigned char kMd5Salt[8] = {'R', 'V', 'K', 'Q', 0, 0, 0, 0};

// Salt of the SHA-1 mode.
const unsigned char kSha1Salt[16] = {0x6d, 0x92, 0x37, 0x13, 0xfc, 0x9f, 0x67, 0x14,
                                     0x2a, 0x8f, 0xb4, 0xcb, 0x39, 0x18, 0x54, 0xbd};

// Hashed by GenerateIv().
const unsigned char kIvSeed[16] = {0x13, 0x25, 0x5d, 0xa8, 0x96, 0xa2, 0x6e, 0x22,
                                   0x9f, 0x35, 0x10, 0x3d, 0xca, 0x35, 0xe8, 0xa6};

// Fills the rest of area from source, starting at filled; returns how
// many bytes of source were used.
size_t FillFrom(SecureBuffer& area, size_t& filled, const SecureBuffer& source, size_t start)
{
    const size_t count = std::min(area.Length() - filled, source.Length() - start);
    std::copy_n(source.Data() + start, count, area.Data() + filled);
    filled += count;
    return count;
}

struct DerivedBytes {
    SecureBuffer key;
    SecureBuffer iv;
    SecureBuffer lastRound;
};

// The EVP_BytesToKey scheme, written out because its salt may be longer
// than the 8 bytes OpenSSL's function takes.
DerivedBytes DeriveBytes(DigestInterface& digest, const SecureBuffer& phrase, const SecureBuffer& salt,
                         int count, size_t keyLength, size_t ivLength)
{
    DerivedBytes out{SecureBuffer(keyLength), SecureBuffer(ivLength), SecureBuffer()};
    size_t keyFilled = 0, ivFilled = 0;
    bool firstPass = true;
    while (keyFilled < keyLength || ivFilled < ivLength) {
        digest.Reset();
        if (!firstPass)
            digest.Update(out.lastRound.Data(), out.lastRound.Length());
        digest.Update(phrase.Data(), phrase.Length());
        if (!salt.Empty())
            digest.Update(salt.Data(), salt.Length());
        out.lastRound = digest.Final();
        for (int round = 1; round < count; ++round) {
            digest.Reset();
            digest.Update(out.lastRound.Data(), out.lastRound.Length());
            out.lastRound = digest.Final();
        }
        firstPass = false;
        const size_t used = FillFrom(out.key, keyFilled, out.lastRound, 0);
        FillFrom(out.iv, ivFilled, out.lastRound, used);
    }
    return out;
}

}  // namespace

CipherKey::CipherKey(CipherInterface& cipher)
    : maxKeyLength_(static_cast<size_t>(std::max(cipher.KeyLength(), 0))),
      key_(maxKeyLength_),
      iv_(static_cast<size_t>(std::max(cipher.IvLength(), 0)))
{
}

void CipherKey::SetKey(const void* bytes, size_t length)
{
    if (length > maxKeyLength_)
        throw KeyLenException("maximum key size exceeded");
    key_.Assign(bytes, length);
}

void CipherKey::SetIv(const void* bytes, size_t length)
{
    if (length != iv_.Length())
        throw KeyLenException("invalid iv length");
    iv_.Assign(bytes, length);
}

PassphraseKey::PassphraseKey(CipherInterface& cipher, const void* phrase, size_t length, int mode)
    : CipherKey(cipher), mode_(mode)
{
    const SecureBuffer passphrase(phrase, length);
    switch (mode) {
    case 1:
        DeriveFromMd5Salted(passphrase);
        break;
    case 2:
        DeriveFromMd5Plain(passphrase);
        break;
    default:
        DeriveFromSha1Salted(passphrase);
        break;
    }
    derived_ = true;
}

void PassphraseKey::DeriveFromMd5Salted(const SecureBuffer& phrase)
{
    Md5Digest md5;
    const DerivedBytes derived =
        DeriveBytes(md5, phrase, SecureBuffer(kMd5Salt, sizeof kMd5Salt), 1, MaxKeyLength(), IvLength());
    SetKey(derived.key.Data(), derived.key.Length());
    SetIv(derived.iv.Data(), derived.iv.Length());
    SetKey(derived.lastRound.Data(), derived.lastRound.Length());
}

void PassphraseKey::DeriveFromMd5Plain(const SecureBuffer& phrase)
{
    Md5Digest md5;
    if (MaxKeyLength() > md5.Size())
        throw LogicException("maximum digest size exceeded");
    DigestValue key(MaxKeyLength());
    md5.Final(key, phrase.Data(), phrase.Length());
    SetKey(key.Data(), key.Length());
}

void PassphraseKey::DeriveFromSha1Salted(const SecureBuffer& phrase)
{
    Sha1Digest sha1;
    const DerivedBytes derived =
        DeriveBytes(sha1, phrase, SecureBuffer(kSha1Salt, sizeof kSha1Salt), 1, MaxKeyLength(), IvLength());
    SetKey(derived.key.Data(), derived.key.Length());
    SetIv(derived.iv.Data(), derived.iv.Length());
}

void PassphraseKey::GenerateIv()
{
    Sha1Digest sha1;
    if (IvLength() > sha1.Size())
        throw LogicException("maximum digest size exceeded");
    DigestValue iv(IvLength());
    sha1.Final(iv, kIvSeed, sizeof kIvSeed);
    SetIv(iv.Data(), iv.Length());
}

}  // namespace KCrypto
