// A stand-in for a product's setup program, for the demo and the end-to-end
// tests: it records that it was started, and with which purchase data it
// was stamped, in "demo-installer-ran.txt" of its working directory.

#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

#include "config/EmbeddedConfig.h"

int main(int argc, char** argv)
{
    haulmark::ResourceModule own;
    own.OpenOwnModule();
    std::string product = "(none)", crc = "(none)";
    own.ReadBlock(haulmark::IDR_PRODUCT_NAME, product);
    own.ReadBlock(haulmark::IDR_PAYLOAD_CRC, crc);

    char folder[4096] = "";
    if (!getcwd(folder, sizeof folder))
        folder[0] = '\0';
    FILE* marker = std::fopen("demo-installer-ran.txt", "a");
    if (!marker)
        return 1;
    std::fprintf(marker, "started %ld in %s\nproduct %s\npayload-crc %s\n", long(std::time(nullptr)), folder,
                 product.c_str(), crc.c_str());
    for (int i = 1; i < argc; ++i)
        std::fprintf(marker, "argument %s\n", argv[i]);
    std::fclose(marker);
    std::printf("Demo installer: installing %s (payload CRC %s).\n", product.c_str(), crc.c_str());
    return 0;
}
