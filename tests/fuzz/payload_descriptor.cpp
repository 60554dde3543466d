// The payload descriptor: Base64 text from a product's configuration that
// tells where its payload lies.
#include "FuzzSupport.h"
#include "payload/PayloadFile.h"

using namespace haulmark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Bytes(data, size);
    // IsDescriptor is evaluated before decoding so that the check below can require that every
    // text Decode accepts is also recognised by it.
    const bool isDescriptor = PayloadFile::IsDescriptor(text);
    PayloadDescriptor layout;
    if (!PayloadDescriptor::Decode(text, layout))
        return 0;
    FUZZ_CHECK(isDescriptor);
    const std::string encoded = layout.Encode();
    // Encoding any decoded layout gives exactly 68 characters, so the round trip below compares
    // fields, not the original text.
    FUZZ_CHECK(encoded.size() == 68);
    PayloadDescriptor again;
    FUZZ_CHECK(PayloadDescriptor::Decode(encoded, again));
    FUZZ_CHECK(again.version == layout.version && again.payloadSize == layout.payloadSize &&
               again.stubSize == layout.stubSize);
    // PayloadEnd must equal stub size plus payload size, summed as 64-bit values.
    FUZZ_CHECK(layout.PayloadEnd() == uint64_t(layout.stubSize) + layout.payloadSize);
    return 0;
}
