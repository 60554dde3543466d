/*
 * DigestInterface keeps the state of a message digest, and EvpDigest does the hashing through one
 * EVP_MD_CTX. Update() hands bytes to Write() until a result exists; ComputeResult() calls
 * Finish() once, caches the bytes in result_ and marks the digest finished, so later Final() calls
 * repeat them. Reset() reinitialises the context and drops the result.
 */
#include "crypto/Digest.h"

#include <algorithm>
#include <openssl/crypto.h>

#include "crypto/Exceptions.h"

namespace KCrypto {

void DigestInterface::Update(const void* bytes, size_t length)
{
    if (finished_)
        throw StateException("cannot Update() after Final()");
    Write(bytes, length);
}

DigestValue DigestInterface::Final() { return ComputeResult(); }

const DigestValue& DigestInterface::ComputeResult()
{
    // The result buffer gets Size() bytes, 16 for MD5; Finish() reports how many it produced, and
    // the buffer is trimmed to that or the call throws when they would not fit.
    if (!result_)
        result_ = std::make_unique<DigestValue>(Size());
    if (!finished_) {
        size_t length = result_->Length();
        Finish(result_->Data(), length);
        finished_ = true;
        if (length > result_->Length())
            throw LogicException("maximum digest size exceeded");
        result_->Resize(length);
    }
    return *result_;
}

void DigestInterface::Final(DigestValue& out, const void* bytes, size_t length)
{
    if (finished_)
        throw StateException("Final() already called");
    Update(bytes, length);
    const DigestValue& result = ComputeResult();
    // Copies only what out has room for: a 5-byte out keeps the first 5 of MD5's 16 bytes, while a
    // 20-byte out shrinks to 16.
    out.Assign(result.Data(), std::min(out.Length(), result.Length()));
}

void DigestInterface::Reset()
{
    Init();
    result_.reset();
    finished_ = false;
}

void DigestInterface::FinishPending() noexcept
{
    // Only a result buffer made while Finish() never completed gets this; errors are swallowed
    // because the caller is a destructor.
    if (result_ && !finished_) {
        try {
            ComputeResult();
        } catch (...) {
            // Only the context's state is being disposed of.
        }
    }
}

EvpDigest::EvpDigest(const EVP_MD* md) : md_(md), context_(EVP_MD_CTX_new())
{
    if (!context_)
        throw RuntimeException("digest context allocation failed");
    try {
        EvpDigest::Init();
    } catch (...) {
        EVP_MD_CTX_free(context_);
        throw;
    }
}

EvpDigest::~EvpDigest()
{
    FinishPending();
    EVP_MD_CTX_free(context_);  // cleans the context up first
}

void EvpDigest::Init()
{
    // A context that was never initialised is not reset; later calls clear the old state before
    // starting again.
    if (contextInitialized_)
        EVP_MD_CTX_reset(context_);
    if (EVP_DigestInit_ex(context_, md_, nullptr) != 1)
        throw RuntimeException("digest initialization failed");
    contextInitialized_ = true;
}

void EvpDigest::Write(const void* bytes, size_t length)
{
    if (Finished())
        return;
    if (length && EVP_DigestUpdate(context_, bytes, length) != 1)
        throw RuntimeException("digest update failed");
}

void EvpDigest::Finish(unsigned char* result, size_t& length)
{
    if (Finished())
        return;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int produced = 0;
    const int status = EVP_DigestFinal_ex(context_, digest, &produced);
    if (status == 1)
        std::copy_n(digest, std::min<size_t>(produced, length), result);
    // The stack copy is wiped on success and on failure alike, before any throw.
    OPENSSL_cleanse(digest, sizeof digest);
    if (status != 1)
        throw RuntimeException("digest final failed");
    length = produced;  // longer than the room: the caller raises
}

size_t EvpDigest::Size() const { return static_cast<size_t>(EVP_MD_get_size(md_)); }

}  // namespace KCrypto
