// Base64 as the transaction answers, the proxy password and the payload
// descriptor use it.
#include "FuzzSupport.h"
#include "payload/Base64.h"

using namespace haulmark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);

    // Any bytes encode to the standard alphabet and decode back.
    const std::string text = Base64Encode(bytes);
    FUZZ_CHECK(text.size() == (size + 2) / 3 * 4);
    FUZZ_CHECK(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
               std::string::npos);
    FUZZ_CHECK(Base64Decode(text) == bytes);

    // Any text decodes to at most three bytes for four characters.
    const std::string decoded = Base64Decode(bytes);
    FUZZ_CHECK(size % 4 == 0 || decoded.empty());
    FUZZ_CHECK(decoded.size() <= size / 4 * 3);
    return 0;
}
