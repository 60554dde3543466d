// A small Windows program for the stamping tests: prints each configuration
// block named on its command line as FindResource finds it (type 6, language
// 0x1009), then a string of its own string table, which a stamp must keep.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    for (int arg = 1; arg < argc; ++arg) {
        const int id = std::atoi(argv[arg]);
        HRSRC found = FindResourceExA(nullptr, MAKEINTRESOURCEA(6), MAKEINTRESOURCEA(id), 0x1009);
        const char* data = found ? static_cast<const char*>(LockResource(LoadResource(nullptr, found))) : nullptr;
        if (!data)
            std::printf("block %d: missing\n", id);
        else
            std::printf("block %d: [%.*s]\n", id, int(SizeofResource(nullptr, found)), data);
    }
    char text[64] = {};
    LoadStringA(nullptr, 600, text, sizeof text);
    std::printf("string 600: [%s]\n", text);
    return 0;
}
