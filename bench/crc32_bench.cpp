// Throughput of haulmark::Crc32::Update (libdeflate) next to zlib's crc32_z and
// a plain bytewise table CRC-32.
// Both are first checked against a bitwise reference; a mismatch ends the
// program before anything is timed, since a fast wrong checksum is worthless.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "download/Crc32.h"

namespace {

// The table and the bitwise reference both use this reflected form, so bits leave at the low end
// and each shift goes right.
constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected IEEE 802.3

// One bit at a time: slow, but obviously the reflected CRC-32.
uint32_t BitwiseCrc32(const uint8_t* data, size_t size)
{
    // Starting from all ones and inverting at the end cancel out when there are no bytes, so an
    // empty input gives 0, as the self-check expects.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        // Each byte enters the low end of the register. In the inner step, 0u - (crc & 1u) is all
        // ones when the low bit is set and zero otherwise, so the polynomial is XORed in without a
        // branch.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    // table[n] is the register after eight bitwise steps from n alone, so one lookup does a whole
    // byte's eight steps. For example, table[0] is 0.
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (kPolynomial & (0u - (c & 1u)));
        table[n] = c;
    }
    return table;
}

// Built once during static initialization, before main runs.
const std::array<uint32_t, 256> kTable = MakeTable();

// The classic one-lookup-per-byte loop, the usual hand-written baseline.
uint32_t TableCrc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    // The low byte of the register XOR the data byte picks the entry, and the rest of the
    // register, shifted down by eight, is XORed with it.
    for (size_t i = 0; i < size; ++i)
        crc = kTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

uint32_t HaulmarkCrc32(const uint8_t* data, size_t size)
{
    // A fresh object on every call, so nothing carries over from an earlier call.
    haulmark::Crc32 crc;
    crc.Update(data, size);
    return crc.Value();
}

// Deterministic, not all zeros: xorshift bytes.
std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    // Xorshift stays at zero once it is there, so a zero seed becomes 1.
    uint32_t x = seed ? seed : 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

bool Expect(const char* what, uint32_t got, uint32_t want)
{
    if (got == want)
        return true;
    std::fprintf(stderr, "crc32 self-check failed: %s gave %08x, expected %08x\n", what, got, want);
    return false;
}

bool SelfCheck()
{
    const auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        text("123456789"),
        text("a"),
        text("The quick brown fox jumps over the lazy dog"),
        std::vector<uint8_t>(1000, 0),
        std::vector<uint8_t>(4099, 0xFF),
        NoiseBytes((1 << 20) + 7, 12345),
    };
    // The three fixed values check the reference itself. Using &= rather than && keeps every later
    // check running, so every mismatch is printed.
    bool ok = Expect("reference(\"123456789\")", BitwiseCrc32(inputs[1].data(), inputs[1].size()), 0xCBF43926u);
    ok &= Expect("reference(\"\")", BitwiseCrc32(nullptr, 0), 0x00000000u);
    ok &= Expect("reference(quick brown fox)", BitwiseCrc32(inputs[3].data(), inputs[3].size()), 0x414FA339u);

    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::vector<uint8_t>& in = inputs[i];
        const uint32_t want = BitwiseCrc32(in.data(), in.size());
        const std::string label = " on input " + std::to_string(i) + " (" + std::to_string(in.size()) + " bytes)";
        ok &= Expect(("Crc32::Update" + label).c_str(), HaulmarkCrc32(in.data(), in.size()), want);
        ok &= Expect(("table" + label).c_str(), TableCrc32(in.data(), in.size()), want);

        // A download sums chunk by chunk: uneven pieces must give the same value.
        haulmark::Crc32 pieces;
        size_t done = 0;
        // The pieces are 1, 4, 13, 40, 121… bytes, and min clips the last one. For the 9-byte
        // input this gives 1, then 4, then 4 of the 13. An empty input makes no call, so an
        // untouched Crc32 must give 0.
        for (size_t step = 1; done < in.size(); step = step * 3 + 1) {
            const size_t n = std::min(step, in.size() - done);
            pieces.Update(in.data() + done, n);
            done += n;
        }
        ok &= Expect(("Crc32::Update in pieces" + label).c_str(), pieces.Value(), want);
    }

    // Every short length at several alignments: fast paths switch on size
    // and usually leave a tail to a slower loop.
    const std::vector<uint8_t>& noise = inputs.back();
    // Offset plus size stays at most 1107, far inside the noise buffer of over a MiB. The first
    // mismatch is reported once and ends the sweep.
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t size = 0; size <= 1100; ++size) {
            const uint8_t* p = noise.data() + offset;
            if (HaulmarkCrc32(p, size) != BitwiseCrc32(p, size)) {
                const std::string label = "Crc32::Update on " + std::to_string(size) + " bytes at offset " +
                                          std::to_string(offset);
                return Expect(label.c_str(), HaulmarkCrc32(p, size), BitwiseCrc32(p, size));
            }
        }
    }

    // Reset must drop the fox sentence, so the result must equal "123456789" on its own.
    haulmark::Crc32 reset;
    reset.Update(inputs[3].data(), inputs[3].size());
    reset.Reset();
    reset.Update(inputs[1].data(), inputs[1].size());
    ok &= Expect("Crc32 after Reset", reset.Value(), 0xCBF43926u);
    return ok;
}

void BM_Crc32Update(benchmark::State& state)
{
    // The buffer is built outside the timed loop. The same crc keeps accumulating across
    // iterations, and DoNotOptimize on Value keeps each Update from being discarded.
    const auto buffer = NoiseBytes(size_t(state.range(0)), 777);
    haulmark::Crc32 crc;
    for (auto _ : state) {
        crc.Update(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(crc.Value());
    }
    // Bytes processed let the library report throughput per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state)
{
    const auto buffer = NoiseBytes(size_t(state.range(0)), 777);
    // Passing 0 as the first argument starts a new checksum in zlib.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, buffer.data(), buffer.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_TableCrc32(benchmark::State& state)
{
    const auto buffer = NoiseBytes(size_t(state.range(0)), 777);
    for (auto _ : state)
        benchmark::DoNotOptimize(TableCrc32(buffer.data(), buffer.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// 16 KiB: a typical socket read; 256 KiB: TransferTask's receive buffer.
BENCHMARK(BM_Crc32Update)->Arg(16 << 10)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);
// Only the 64 KiB and 1 MiB points are shared with BM_Crc32Update, so those are the sizes to
// compare.
BENCHMARK(BM_ZlibCrc32)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_TableCrc32)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left is unrecognized and
    // ends the program before the self-check.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // This runs before RunSpecifiedBenchmarks, so a wrong checksum ends the program with status 1
    // before anything is timed.
    if (!SelfCheck()) {
        std::fprintf(stderr, "crc32 self-check failed: nothing timed\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
