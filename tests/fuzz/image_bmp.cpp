// A .bmp file as the stamp tool takes a banner, and a bitmap resource as
// the program turns its banner back into a file: each conversion undoes the
// other.
#include "FuzzSupport.h"
#include "config/ImageFiles.h"

using namespace haulmark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);
    std::string dib, error;
    if (BmpFileToDib(bytes, dib, error)) {
        std::string file, dibAgain;
        FUZZ_CHECK(DibToBmpFile(dib, file));
        FUZZ_CHECK(BmpFileToDib(file, dibAgain, error) && dibAgain == dib);
    }
    std::string file;
    if (DibToBmpFile(bytes, file)) {
        std::string dibAgain;
        FUZZ_CHECK(file.size() == bytes.size() + 14);
        FUZZ_CHECK(BmpFileToDib(file, dibAgain, error) && dibAgain == bytes);
    }
    return 0;
}
