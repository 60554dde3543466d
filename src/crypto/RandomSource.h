#pragma once

#include <cstddef>

namespace KCrypto {

// Random bytes from OpenSSL's generator. The process-wide seeded flag and
// count of live sources are safe to touch from any thread.
class RandomSource {
public:
    explicit RandomSource(bool pseudo = false);
    ~RandomSource();
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;

    // Both kinds draw from RAND_bytes: OpenSSL 3 has no weaker generator.
    bool Generate(unsigned char* buffer, size_t length);
    bool Pseudo() const { return pseudo_; }

    static bool Seeded();
    static int LiveSources();

private:
    bool pseudo_;
};

}  // namespace KCrypto
