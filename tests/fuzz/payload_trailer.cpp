// The text trailer at the end of a product file, as the stamping and the
// stamp tool read it; and a trailer appended to the bytes reads back whole.
#include "FuzzSupport.h"
#include "payload/PayloadFile.h"

using namespace haulmark;

namespace {

constexpr size_t kTrailerTail = 12 + kPayloadMarkerSize;  // record and marker

void CheckRead(const std::string& path, const std::string& bytes)
{
    PayloadFile files;
    const bool hasTrailer = files.HasTrailer(path);
    std::string text;
    if (!files.ReadTrailer(path, text))
        return;
    // The text lies just before the record and the marker.
    FUZZ_CHECK(hasTrailer);
    FUZZ_CHECK(text.size() + kTrailerTail <= bytes.size());
    FUZZ_CHECK(bytes.compare(bytes.size() - kTrailerTail - text.size(), text.size(), text) == 0);
}

// Appending is refused onto a trailer, else it reads back as written.
void CheckAppend(const std::string& path, const std::string& bytes)
{
    PayloadFile files;
    const bool hadTrailer = files.HasTrailer(path);
    const std::string text = bytes.substr(0, bytes.size() / 2);
    const PayloadResult appended = files.AppendTrailer(path, text);
    if (hadTrailer) {
        FUZZ_CHECK(appended != PayloadResult::Ok);
        FUZZ_CHECK(fuzz::ReadBytes(path) == bytes);
        return;
    }
    FUZZ_CHECK(appended == PayloadResult::Ok);
    std::string read;
    FUZZ_CHECK(files.ReadTrailer(path, read) && read == text);
    FUZZ_CHECK(fuzz::ReadBytes(path).compare(0, bytes.size(), bytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);
    const std::string path = fuzz::ScratchFile("product");
    fuzz::WriteBytes(path, bytes);
    CheckRead(path, bytes);
    CheckAppend(path, bytes);
    return 0;
}
