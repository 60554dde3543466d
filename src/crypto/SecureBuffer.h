#pragma once

#include <cstddef>

namespace KCrypto {

// A byte buffer whose storage is zero-filled before it is released or
// replaced, so that keys and plain text do not linger in freed memory.
class SecureBuffer {
public:
    SecureBuffer() = default;
    explicit SecureBuffer(size_t length);                 // zeroed
    SecureBuffer(const void* source, size_t length);      // copied
    SecureBuffer(const SecureBuffer& other);
    SecureBuffer(SecureBuffer&& other) noexcept;
    SecureBuffer& operator=(const SecureBuffer& other);
    SecureBuffer& operator=(SecureBuffer&& other) noexcept;
    ~SecureBuffer();

    // Replaces the contents with length zero bytes, or a copy of source.
    void Allocate(size_t length);
    void Allocate(const void* source, size_t length);
    // Keeps the common prefix; new bytes are zero.
    void Resize(size_t length);
    // source may point into this buffer.
    void Assign(const void* source, size_t length);
    void Append(const void* source, size_t length);
    void Clear() { Release(); }

    size_t Length() const { return length_; }
    bool Empty() const { return length_ == 0; }
    unsigned char* Data() { return data_; }
    const unsigned char* Data() const { return data_; }
    unsigned char& operator[](size_t index) { return data_[index]; }
    unsigned char operator[](size_t index) const { return data_[index]; }

    bool operator==(const SecureBuffer& other) const;
    bool operator!=(const SecureBuffer& other) const { return !(*this == other); }

private:
    void Release();
    // Takes over fresh storage, wiping and freeing the old one.
    void Adopt(unsigned char* storage, size_t length);

    unsigned char* data_ = nullptr;
    size_t length_ = 0;
};

}  // namespace KCrypto
