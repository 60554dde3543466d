/*
 * Wraps one OpenSSL EVP cipher context per object and builds the RC4 enciphering and deciphering
 * classes on it. The context is created, and bound when a cipher is given, at construction; the
 * RC4 classes load OpenSSL's providers first and bind RC4 after. Initialize() keys the bound
 * context from a CipherKey, then Update(), Final(), Process() and Transform() pass data through
 * it, with failures raised as exceptions.
 */
#include "crypto/Cipher.h"

#include <climits>
#include <cstring>
#include <openssl/provider.h>

#include "crypto/CipherKey.h"
#include "crypto/Exceptions.h"

namespace KCrypto {

namespace {

// EVP takes lengths as int: a size above INT_MAX - 64 throws instead of being narrowed, so 100
// comes back as 100 but a near-INT_MAX length never wraps.
int CheckedInt(size_t length)
{
    if (length > size_t(INT_MAX - 64))
        throw RuntimeException("update failed");
    return static_cast<int>(length);
}

// OpenSSL 3 keeps RC4 in the legacy provider. Loading any provider
// explicitly switches off the automatic default one, so both are loaded.
// Once per process; the handles are given back at exit, before OpenSSL's
// own clean-up, which would otherwise leave them allocated.
class LegacyProviders {
public:
    LegacyProviders()
        : legacy_(OSSL_PROVIDER_load(nullptr, "legacy")), default_(OSSL_PROVIDER_load(nullptr, "default"))
    {
    }
    ~LegacyProviders()
    {
        if (default_)
            OSSL_PROVIDER_unload(default_);
        if (legacy_)
            OSSL_PROVIDER_unload(legacy_);
    }
    LegacyProviders(const LegacyProviders&) = delete;
    LegacyProviders& operator=(const LegacyProviders&) = delete;
    bool Loaded() const { return legacy_ && default_; }

private:
    OSSL_PROVIDER* legacy_;
    OSSL_PROVIDER* default_;
};

void LoadLegacyProvider()
{
    // Built once, on the first call, by the local static; if loading failed then, every later call
    // throws again, as nothing retries it.
    static const LegacyProviders providers;
    if (!providers.Loaded())
        throw RuntimeException(
            "OpenSSL's legacy provider (legacy.so), which holds the RC4 cipher, could not be loaded; "
            "check the OpenSSL installation and OPENSSL_MODULES");
}

}  // namespace

CipherInterface::CipherInterface(int direction, const EVP_CIPHER* cipher)
    : direction_(direction), context_(EVP_CIPHER_CTX_new())
{
    if (!context_)
        throw RuntimeException("context initialization failed");
    if (cipher) {
        // A constructor that throws never reaches the destructor, so the context is freed here
        // before the error travels on.
        try {
            BindCipher(cipher, "context initialization failed");
        } catch (...) {
            EVP_CIPHER_CTX_free(context_);
            throw;
        }
    }
}

CipherInterface::~CipherInterface()
{
    EVP_CIPHER_CTX_free(context_);  // cleans the context up first
}

void CipherInterface::BindCipher(const EVP_CIPHER* cipher, const char* failure)
{
    if (EVP_CipherInit_ex(context_, cipher, nullptr, nullptr, nullptr, -1) != 1)
        throw RuntimeException(failure);
}

void CipherInterface::InitProviderALG(const EVP_CIPHER* cipher)
{
    BindCipher(cipher, "CipherInterface: InitProviderALG()) context initialization failed.");
}

int CipherInterface::SetKeySize(int length)
{
    const int result = EVP_CIPHER_CTX_set_key_length(context_, length);
    if (result == 0)
        throw KeyLenException("CipherInterface: SetKeySize() failed.");
    return result;
}

int CipherInterface::KeyLength() const { return EVP_CIPHER_CTX_get_key_length(context_); }

void CipherInterface::Initialize(const CipherKey& key, const SecureBuffer* iv)
{
    if (iv)
        iv_ = *iv;
    else
        iv_.Allocate(static_cast<size_t>(IvLength()));
    // The key length is set on the already bound context before EVP_CipherInit_ex receives the
    // key, and the null cipher keeps the bound one. RC4's IvLength() is 0, so iv_ stays empty and
    // no IV is passed.
    key_ = key.Key();
    SetKeySize(CheckedInt(key_.Length()));
    const int enc = direction_ == Encipher ? 1 : 0;
    if (EVP_CipherInit_ex(context_, nullptr, nullptr, key_.Data(), iv_.Empty() ? nullptr : iv_.Data(), enc) != 1)
        throw RuntimeException("context initialization failed");
}

void CipherInterface::Update(SecureBuffer& out, const SecureBuffer& in)
{
    // Copied first because Process(buffer) passes the same buffer as out and in, and
    // out.Allocate() would wipe the input before it is read.
    const SecureBuffer input(in);  // out may be in
    // Room for the input plus BlockSize() - 1 bytes; with RC4's block size of 1, 10 input bytes
    // get exactly 10 bytes of room.
    out.Allocate(input.Length() + size_t(BlockSize()) - 1);
    unsigned char spare;  // EVP wants somewhere to write even for no input
    int produced = 0;
    // With empty input out has no storage, so the one-byte spare is handed over instead of a null
    // pointer.
    if (EVP_CipherUpdate(context_, out.Empty() ? &spare : out.Data(), &produced, input.Data(),
                         CheckedInt(input.Length()))
        != 1)
        throw RuntimeException("update failed");
    out.Resize(static_cast<size_t>(produced));
}

void CipherInterface::Final(SecureBuffer& out)
{
    out.Allocate(static_cast<size_t>(BlockSize()));
    unsigned char spare;
    int produced = 0;
    if (EVP_CipherFinal_ex(context_, out.Empty() ? &spare : out.Data(), &produced) != 1)
        throw RuntimeException("final failed");
    out.Resize(static_cast<size_t>(produced));
}

void CipherInterface::Process(SecureBuffer& out, const SecureBuffer& in)
{
    SecureBuffer tail;
    Update(out, in);
    Final(tail);
    out.Append(tail.Data(), tail.Length());
}

void CipherInterface::Process(SecureBuffer& buffer) { Process(buffer, buffer); }

bool CipherInterface::Transform(const SecureBuffer& input, unsigned char* output, size_t& capacity)
{
    // Refuse before updating: an update whose output had to be dropped
    // would advance the keystream, and the caller's retry would then
    // produce wrong bytes.
    const size_t mostProduced = input.Length() + size_t(BlockSize()) - 1;
    if (mostProduced > capacity) {
        // For example, 10 input bytes against a capacity of 8: capacity becomes 10, false is
        // returned, and the context is not touched.
        capacity = mostProduced;
        return false;
    }
    SecureBuffer produced;
    Update(produced, input);
    if (!produced.Empty())
        std::memcpy(output, produced.Data(), produced.Length());
    capacity = produced.Length();
    return true;
}

Rc4Encryptor::Rc4Encryptor() : CipherInterface(Encipher, nullptr)
{
    LoadLegacyProvider();
    InitProviderALG(EVP_rc4());
}

Rc4Decryptor::Rc4Decryptor() : CipherInterface(Decipher, nullptr)
{
    LoadLegacyProvider();
    InitProviderALG(EVP_rc4());
}

}  // namespace KCrypto
