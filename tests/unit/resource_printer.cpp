// A real program for the tests: prints the resources of its own executable,
// so that a stamped copy shows it still runs and reads what was written.
#include <cstdio>
#include <string>

#include "platform/ElfResources.h"

int main()
{
    haulmark::ResourceImage image;
    if (!image.LoadOwnModule()) {
        std::puts("cannot load own module");
        return 2;
    }
    std::printf("entries %zu\n", image.Entries().size());
    std::string text;
    if (image.Find(haulmark::kRtString, 1, text))
        std::printf("string 1: %s\n", text.c_str());
    else
        std::puts("string 1 missing");
    return 0;
}
