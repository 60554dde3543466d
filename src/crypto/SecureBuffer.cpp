/*
 * Implements SecureBuffer without changing storage in place: each change builds a fresh
 * zero-filled array, fills it as needed, and hands it to Adopt(), which wipes and frees the old
 * one. Because the old bytes stay readable until Adopt() runs, a source pointing into the buffer
 * itself is copied correctly.
 */
#include "crypto/SecureBuffer.h"

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>

namespace KCrypto {

namespace {

unsigned char* NewZeroed(size_t length)
{
    // Zero length gives no storage at all, so an empty buffer's Data() is null.
    return length ? new unsigned char[length]() : nullptr;
}

}  // namespace

SecureBuffer::SecureBuffer(size_t length) { Allocate(length); }

SecureBuffer::SecureBuffer(const void* source, size_t length) { Allocate(source, length); }

SecureBuffer::SecureBuffer(const SecureBuffer& other) { Allocate(other.data_, other.length_); }

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept : data_(other.data_), length_(other.length_)
{
    other.data_ = nullptr;
    other.length_ = 0;
}

SecureBuffer& SecureBuffer::operator=(const SecureBuffer& other)
{
    if (this != &other)
        Assign(other.data_, other.length_);
    return *this;
}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept
{
    if (this != &other) {
        // Adopt() wipes this buffer's old storage before taking over the other's; the other is
        // then left empty.
        Adopt(other.data_, other.length_);
        other.data_ = nullptr;
        other.length_ = 0;
    }
    return *this;
}

SecureBuffer::~SecureBuffer() { Release(); }

void SecureBuffer::Allocate(size_t length) { Adopt(NewZeroed(length), length); }

void SecureBuffer::Allocate(const void* source, size_t length) { Assign(source, length); }

void SecureBuffer::Resize(size_t length)
{
    unsigned char* storage = NewZeroed(length);
    // For example, four bytes resized to 6 keep all four and gain two zeros; resized to 2 they
    // keep the first two.
    if (length_ && length)
        std::memcpy(storage, data_, std::min(length, length_));
    Adopt(storage, length);
}

void SecureBuffer::Assign(const void* source, size_t length)
{
    unsigned char* storage = NewZeroed(length);
    if (length)
        std::memcpy(storage, source, length);
    Adopt(storage, length);
}

void SecureBuffer::Append(const void* source, size_t length)
{
    if (!length)
        return;
    unsigned char* storage = NewZeroed(length_ + length);
    if (length_)
        std::memcpy(storage, data_, length_);
    std::memcpy(storage + length_, source, length);
    Adopt(storage, length_ + length);
}

bool SecureBuffer::operator==(const SecureBuffer& other) const
{
    // Empty buffers compare equal without calling memcmp on their null pointers.
    return length_ == other.length_ && (length_ == 0 || std::memcmp(data_, other.data_, length_) == 0);
}

void SecureBuffer::Release() { Adopt(nullptr, 0); }

void SecureBuffer::Adopt(unsigned char* storage, size_t length)
{
    if (data_) {
        OPENSSL_cleanse(data_, length_);
        delete[] data_;
    }
    data_ = storage;
    length_ = length;
}

}  // namespace KCrypto
