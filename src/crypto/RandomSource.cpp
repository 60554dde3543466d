/*
 * Hands out random bytes from OpenSSL's RAND_bytes and tracks two process-wide atomics: whether
 * the generator has reported itself seeded and how many RandomSource objects are alive. Each
 * constructor counts itself and, when RAND_status() is not 1, feeds clock readings in.
 */
#include "crypto/RandomSource.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace KCrypto {

namespace {

std::atomic<bool> g_seeded{false};
std::atomic<int> g_liveSources{0};

// OpenSSL seeds itself from the operating system, so this only runs when
// that source failed; clock readings are a weak last resort.
void SeedFromClock()
{
    // Up to three rounds, stopping as soon as OpenSSL reports enough seed; each round mixes four
    // clock readings, cut to 32 bits, and the round number.
    for (int attempt = 0; attempt < 3 && RAND_status() != 1; ++attempt) {
        uint32_t noise[5] = {
            static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()),
            static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()),
            static_cast<uint32_t>(std::clock()),
            static_cast<uint32_t>(attempt),
        };
        RAND_seed(noise, sizeof noise);
        OPENSSL_cleanse(noise, sizeof noise);
    }
    if (RAND_status() == 1)
        g_seeded = true;
}

}  // namespace

RandomSource::RandomSource(bool pseudo) : pseudo_(pseudo)
{
    ++g_liveSources;
    if (RAND_status() == 1)
        g_seeded = true;
    else
        SeedFromClock();
}

RandomSource::~RandomSource()
{
    int live = g_liveSources.load();
    // A compare-and-swap decrement that stops at zero, so the count never goes negative.
    while (live > 0 && !g_liveSources.compare_exchange_weak(live, live - 1)) {
    }
}

bool RandomSource::Generate(unsigned char* buffer, size_t length)
{
    // RAND_bytes takes an int length; larger requests fail rather than being cut.
    if (length > size_t(INT_MAX))
        return false;
    return RAND_bytes(buffer, static_cast<int>(length)) == 1;
}

bool RandomSource::Seeded() { return g_seeded; }

int RandomSource::LiveSources() { return g_liveSources; }

}  // namespace KCrypto
