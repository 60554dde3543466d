#pragma once

#include <cstddef>

#include "crypto/SecureBuffer.h"

namespace KCrypto {

class CipherInterface;

// A key and IV sized for one cipher: at most the key length the cipher's
// context expects when the key is made (16 bytes for RC4), and exactly the
// cipher's IV length.
class CipherKey {
public:
    explicit CipherKey(CipherInterface& cipher);
    virtual ~CipherKey() = default;

    void SetKey(const void* bytes, size_t length);
    void SetIv(const void* bytes, size_t length);
    const SecureBuffer& Key() const { return key_; }
    const SecureBuffer& Iv() const { return iv_; }
    size_t MaxKeyLength() const { return maxKeyLength_; }
    size_t IvLength() const { return iv_.Length(); }

private:
    size_t maxKeyLength_;
    SecureBuffer key_;
    SecureBuffer iv_;
};

// A key derived from a pass phrase as soon as it is made.
//   mode 1: MD5, an 8-byte salt, one round; the key is MD5(phrase || salt).
//   mode 2: the key is the start of MD5(phrase); the IV stays zero.
//   other:  SHA-1, a 16-byte salt, one round.
class PassphraseKey : public CipherKey {
public:
    PassphraseKey(CipherInterface& cipher, const void* phrase, size_t length, int mode);
    ~PassphraseKey() override = default;

    // The IV becomes the start of SHA-1 of a fixed seed.
    virtual void GenerateIv();
    bool Derived() const { return derived_; }
    int Mode() const { return mode_; }

private:
    void DeriveFromMd5Salted(const SecureBuffer& phrase);
    void DeriveFromMd5Plain(const SecureBuffer& phrase);
    void DeriveFromSha1Salted(const SecureBuffer& phrase);

    bool derived_ = false;
    int mode_;
};

}  // namespace KCrypto
