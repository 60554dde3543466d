#pragma once

#include <cstddef>
#include <openssl/evp.h>

#include "crypto/SecureBuffer.h"

namespace KCrypto {

class CipherKey;

// One EVP cipher context, owned by the object, enciphering or deciphering.
// Not for use from more than one thread at a time.
class CipherInterface {
public:
    enum Direction { Encipher = 1, Decipher = 2 };

    // With a cipher, the context is bound to it at once (no key yet).
    CipherInterface(int direction, const EVP_CIPHER* cipher);
    virtual ~CipherInterface();
    CipherInterface(const CipherInterface&) = delete;
    CipherInterface& operator=(const CipherInterface&) = delete;

    virtual int BlockSize() const = 0;
    virtual int IvLength() const = 0;
    virtual const EVP_CIPHER* CipherType() const = 0;

    void InitProviderALG(const EVP_CIPHER* cipher);
    int SetKeySize(int length);
    // Key length the context currently expects.
    int KeyLength() const;
    int GetDirection() const { return direction_; }

    // Keys the context; without iv, an all-zero IV of the cipher's length.
    void Initialize(const CipherKey& key, const SecureBuffer* iv = nullptr);
    void Update(SecureBuffer& out, const SecureBuffer& in);
    void Final(SecureBuffer& out);
    void Process(SecureBuffer& out, const SecureBuffer& in);
    void Process(SecureBuffer& buffer);
    // Updates into output and sets capacity to the bytes written. When
    // capacity is below the most the update could produce (the input's
    // length for RC4), the cipher is left untouched, capacity is set to
    // that length and the result is false.
    bool Transform(const SecureBuffer& input, unsigned char* output, size_t& capacity);

private:
    void BindCipher(const EVP_CIPHER* cipher, const char* failure);

    int direction_;
    SecureBuffer key_;
    SecureBuffer iv_;
    EVP_CIPHER_CTX* context_ = nullptr;
};

// What RC4 is: a stream cipher without an IV.
class Rc4Algorithm {
public:
    virtual ~Rc4Algorithm() = default;
    virtual int IvLength() const { return 0; }
    const EVP_CIPHER* CipherType() const { return EVP_rc4(); }
};

class Rc4Encryptor : public CipherInterface, public Rc4Algorithm {
public:
    Rc4Encryptor();
    int BlockSize() const override { return 1; }
    int IvLength() const override { return Rc4Algorithm::IvLength(); }
    const EVP_CIPHER* CipherType() const override { return Rc4Algorithm::CipherType(); }
};

class Rc4Decryptor : public CipherInterface, public Rc4Algorithm {
public:
    Rc4Decryptor();
    int BlockSize() const override { return 1; }
    int IvLength() const override { return Rc4Algorithm::IvLength(); }
    const EVP_CIPHER* CipherType() const override { return Rc4Algorithm::CipherType(); }
};

}  // namespace KCrypto
