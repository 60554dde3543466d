// The transaction server's answer: the envelope as the client reads it
// (up to its first zero byte, below the size limit), the sealed text
// opened under any signature, and any payload sealed and opened again.
#include <cstring>

#include "FuzzSupport.h"
#include "server/ServerTransaction.h"
#include "server/TxnCrypto.h"
#include "server/TxnHttpClient.h"

using namespace haulmark;

namespace {

constexpr const char* kHandshakeId = "0a1b2c3d";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);

    const std::string answer(bytes.c_str(), std::strlen(bytes.c_str()));
    if (answer.size() < TxnHttpClient::kAnswerLimit)
        ServerTransaction::OpenAnswer(answer, kHandshakeId);

    // Sealed text, a newline, its signature.
    const size_t newline = bytes.find('\n');
    if (newline != std::string::npos)
        TxnUnseal(bytes.substr(0, newline), bytes.substr(newline + 1));

    const std::string envelope = ServerTransaction::BuildEnvelope(bytes, kHandshakeId);
    FUZZ_CHECK(ServerTransaction::OpenAnswer(envelope, kHandshakeId) == bytes);
    FUZZ_CHECK(ServerTransaction::OpenAnswer(envelope, "ffffffff").empty());
    return 0;
}
