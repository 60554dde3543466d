// Writes its arguments after the first, one a line, into the file the first
// names, so that a test sees that it ran and with what.
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FILE* marker = std::fopen(argv[1], "wb");
    if (!marker)
        return 1;
    for (int i = 2; i < argc; ++i)
        std::fprintf(marker, "%s\n", argv[i]);
    return std::fclose(marker) == 0 ? 0 : 1;
}
