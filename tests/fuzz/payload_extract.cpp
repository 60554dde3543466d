// Extracting a wrapped product's payload by its descriptor. The input is
// the descriptor text, up to the first newline, then the product's bytes.
#include <cstdio>

#include "FuzzSupport.h"
#include "payload/PayloadFile.h"

using namespace haulmark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);
    const size_t newline = bytes.find('\n');
    const std::string descriptor = bytes.substr(0, newline);
    const std::string product = newline == std::string::npos ? std::string() : bytes.substr(newline + 1);
    const std::string productPath = fuzz::ScratchFile("product");
    const std::string destination = fuzz::ScratchFile("payload");
    fuzz::WriteBytes(productPath, product);

    const PayloadResult result = PayloadFile().ExtractPayload(productPath, descriptor, destination);
    PayloadDescriptor layout;
    if (result != PayloadResult::Ok) {
        // Nothing that could pass for a payload is left behind.
        FUZZ_CHECK(!fuzz::Exists(destination));
        return 0;
    }
    FUZZ_CHECK(PayloadDescriptor::Decode(descriptor, layout) && layout.version < 2);
    FUZZ_CHECK(layout.PayloadEnd() <= product.size());
    FUZZ_CHECK(fuzz::ReadBytes(destination) == product.substr(layout.stubSize, layout.payloadSize));
    std::remove(destination.c_str());
    return 0;
}
