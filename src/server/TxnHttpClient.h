#pragma once

#include <string>

#include "config/ProxySettings.h"
#include "download/AbortSignal.h"
#include "download/CurlExchange.h"

namespace haulmark {

// Result of a transaction send.
enum class TxnResult : int {
    Ok = 0,
    BadUrl = 1,
    NoHandle = 2,
    SendFailed = 3,
    NothingToSend = 4,
};

// Posts one transaction envelope and collects the answer.
class TxnHttpClient {
public:
    static constexpr const char* kTraceMarker = "\nDoHttpGet\n";
    // Answers of this many bytes or more are refused.
    static constexpr size_t kAnswerLimit = 16384;
    static constexpr unsigned kStallSeconds = 60;

    // Despite its name a POST of body to url; 0 done (whatever the HTTP
    // status), or the TxnResult of the failure.
    TxnResult DoHttpGet(const std::string& url, const std::string& body, std::string& response);

    void SetProxy(const ProxySettings& proxy) { proxy_ = proxy; }
    void ClearProxy() { proxy_ = ProxySettings(); }
    const ProxySettings& Proxy() const { return proxy_; }
    void SetDump(bool enabled, const std::string& fileName);
    void SetXmlBody(bool xml) { xmlBody_ = xml; }
    // An abort of signal calls off an exchange under way (SendFailed).
    void SetAbort(const AbortSignal* signal) { abort_ = signal; }

    // The two request header lines, sent as one entry of the header list.
    std::string RequestHeaders() const;

private:
    static size_t OnAnswer(char* data, size_t size, size_t count, void* self);

    ProxySettings proxy_;
    TraceSettings dump_;
    bool xmlBody_ = true;
    const AbortSignal* abort_ = nullptr;
    std::string answer_;
};

// True when url has "//" and after those a "/".
bool IsTransactionUrl(const std::string& url);

}  // namespace haulmark
