// Writes configuration blocks into a program with the system's resource
// update calls, as the Windows program stamps a product:
//   block_writer FILE ID VALUE [ID VALUE]...
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2 || argc % 2 != 0)
        return 2;
    HANDLE update = BeginUpdateResourceA(argv[1], FALSE);
    if (!update)
        return 1;
    for (int arg = 2; arg + 1 < argc; arg += 2) {
        const DWORD size = DWORD(std::strlen(argv[arg + 1]));
        if (!UpdateResourceA(update, MAKEINTRESOURCEA(6), MAKEINTRESOURCEA(std::atoi(argv[arg])), 0x1009,
                             argv[arg + 1], size))
            return 1;
    }
    return EndUpdateResourceA(update, FALSE) ? 0 : 1;
}
