// A real program for the tests: writes string 1 into a file's resources with
// an in-place commit, so that a test can fail or kill it at any system call
// of the commit (strace's fault injection) and look at what is left.
#include <cstdio>
#include <string>

#include "platform/ElfResources.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: resource_stamper FILE TEXT\n", stderr);
        return 2;
    }
    haulmark::ResourceUpdate update;
    if (!update.Begin(argv[1]) || !update.Write(haulmark::kRtString, 1, argv[2]) || !update.CommitInPlace()) {
        std::printf("failed: errno %d: %s\n", update.ErrorNumber(), update.Error().c_str());
        return 1;
    }
    std::puts("committed");
    return 0;
}
