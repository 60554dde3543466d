// A small Windows program that the main window's tests download and stamp
// under Wine. Run with block numbers, it prints each configuration block as
// FindResource finds it (type 6, language 0x1009) and whether bitmap 5 and
// icon group 1 are there; run without, it stands in for a setup program and
// writes "installer-ran.txt" into its working folder.
#include <cstdio>
#include <cstdlib>

#include "platform/windows/Win32.h"

namespace {

const char* Item(LPCSTR type, int id, DWORD* size)
{
    const HRSRC found = FindResourceExA(nullptr, type, MAKEINTRESOURCEA(id), 0x1009);
    const HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    *size = found ? SizeofResource(nullptr, found) : 0;
    return loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        FILE* marker = std::fopen("installer-ran.txt", "wb");
        return marker && std::fputs("ran\n", marker) >= 0 && std::fclose(marker) == 0 ? 0 : 1;
    }
    DWORD size = 0;
    for (int arg = 1; arg < argc; ++arg) {
        const int id = std::atoi(argv[arg]);
        const char* data = Item(MAKEINTRESOURCEA(6), id, &size);
        if (data)
            std::printf("block %d: [%.*s]\n", id, int(size), data);
        else
            std::printf("block %d: missing\n", id);
    }
    std::printf("bitmap 5: %s\n", Item(MAKEINTRESOURCEA(2), 5, &size) ? "there" : "missing");
    std::printf("icon group 1: %s\n", Item(MAKEINTRESOURCEA(14), 1, &size) ? "there" : "missing");
    return 0;
}
