#pragma once

#include <cstddef>
#include <memory>
#include <openssl/evp.h>

#include "crypto/SecureBuffer.h"

namespace KCrypto {

using DigestValue = SecureBuffer;

// A message digest: Update() any number of times, then Final(); Reset()
// starts over. Not for use from more than one thread at a time.
class DigestInterface {
public:
    DigestInterface() = default;
    virtual ~DigestInterface() = default;
    DigestInterface(const DigestInterface&) = delete;
    DigestInterface& operator=(const DigestInterface&) = delete;

    virtual void Init() = 0;
    virtual void Write(const void* bytes, size_t length) = 0;
    // length: room in result on entry, bytes produced on return.
    virtual void Finish(unsigned char* result, size_t& length) = 0;
    virtual size_t Size() const = 0;

    void Update(const void* bytes, size_t length);
    // The result; later calls return the same bytes.
    DigestValue Final();
    // Hashes bytes as a last update; out receives as much of the result as
    // it has room for and is cut to that.
    void Final(DigestValue& out, const void* bytes, size_t length);
    void Reset();
    bool Finished() const { return finished_; }

protected:
    // For derived destructors: completes a result that was started, as
    // the base destructor can no longer reach Finish().
    void FinishPending() noexcept;

private:
    const DigestValue& ComputeResult();

    bool finished_ = false;
    std::unique_ptr<DigestValue> result_;
};

// A digest over one EVP_MD_CTX.
class EvpDigest : public DigestInterface {
public:
    explicit EvpDigest(const EVP_MD* md);
    ~EvpDigest() override;

    void Init() override;
    void Write(const void* bytes, size_t length) override;
    void Finish(unsigned char* result, size_t& length) override;
    size_t Size() const override;

private:
    const EVP_MD* md_;
    EVP_MD_CTX* context_;
    bool contextInitialized_ = false;
};

class Md5Digest : public EvpDigest {
public:
    Md5Digest() : EvpDigest(EVP_md5()) {}
};

class Sha1Digest : public EvpDigest {
public:
    Sha1Digest() : EvpDigest(EVP_sha1()) {}
};

}  // namespace KCrypto
