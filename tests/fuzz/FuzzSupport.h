#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What every fuzz target shares: the input as bytes, a scratch folder of the
// process's own for targets that read files, and a check that ends the run
// (libFuzzer then keeps the input as a reproducer).
namespace haulmark::fuzz {

std::string Bytes(const uint8_t* data, size_t size);

// A fresh folder under $TMPDIR, made on first use and removed at exit. HOME,
// XDG_DATA_HOME, XDG_CONFIG_HOME and HAULMARK_COMMON_APPDATA point into it,
// so nothing a target does reaches the real settings.
const std::string& Scratch();
std::string ScratchFile(const std::string& name);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
// Removes everything inside folder, keeping the folder.
void EmptyFolder(const std::string& folder);

[[noreturn]] void CheckFailed(const char* file, int line, const char* condition);

}  // namespace haulmark::fuzz

#define FUZZ_CHECK(condition)                                                   \
    do {                                                                        \
        if (!(condition))                                                       \
            ::haulmark::fuzz::CheckFailed(__FILE__, __LINE__, #condition);      \
    } while (0)
