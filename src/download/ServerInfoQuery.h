#pragma once

#include <string>

#include "config/ProxySettings.h"
#include "download/AbortSignal.h"
#include "download/CurlExchange.h"
#include "download/TransferTypes.h"

namespace haulmark {

// True when the response headers in text hold "Accept-Ranges: bytes"
// (header name in any letter case, up to two blanks after the colon).
bool HeadersAcceptByteRanges(const std::string& text);

// A headers-only request that learns a file's size, byte-range support and
// modification time, and notices that the file changed since the stored time.
class ServerInfoQuery {
public:
    static constexpr const char* kTraceMarker = "\nKQueryServerInfo\n";
    static constexpr size_t kHeaderLimit = 4095;

    // abort, when given, calls off a query under way.
    ServerInfoQuery(const TraceSettings& trace, unsigned stallSeconds, const AbortSignal* abort = nullptr);

    // Updates info in place; changed tells that the server's file time
    // differs from the stored one (bytes done is then 0). Returns the HTTP
    // status, or 0 when no status was obtained.
    int Query(const std::string& url, const ProxySettings& proxy, TransferInfo& info, bool& changed);

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    int PerformAndReadStatus(CURL* handle, long& connectCode);
    void ReadResults(CURL* handle, TransferInfo& info, bool& changed);

    TraceSettings trace_;
    unsigned stallSeconds_;
    const AbortSignal* abort_;
    std::string headers_;
};

}  // namespace haulmark
