/*
 * Asks a server about a file with a headers-only request and folds the answer into a TransferInfo.
 * Query sets up a libcurl handle whose header callback collects the raw headers into headers_,
 * then performs the request through PerformAndReadStatus. When a proxy is enabled and the answer
 * is 403, it performs the request once more without a tunnel. It requires a 200 before ReadResults
 * reads the length, range support and file time. A failed step ends the query with totalSize at 0
 * and the status reached so far.
 */
#include "download/ServerInfoQuery.h"

#include <cctype>
#include <sstream>

namespace haulmark {

namespace {

constexpr long kHttpOk = 200;
constexpr long kHttpForbidden = 403;

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lowercase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool HeadersAcceptByteRanges(const std::string& text)
{
    static const std::string kName = "accept-ranges:";
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < kName.size() || Lowercase(line.substr(0, kName.size())) != kName)
            continue;
        size_t value = kName.size();
        // Only spaces are skipped, at most two, so "Accept-Ranges:   bytes" (three blanks) does
        // not match.
        for (int blanks = 0; blanks < 2 && value < line.size() && line[value] == ' '; ++blanks)
            ++value;
        // This is a prefix test, so a trailing "\r" on "accept-ranges: bytes\r" still matches.
        if (line.compare(value, 5, "bytes") == 0)
            return true;
    }
    return false;
}

ServerInfoQuery::ServerInfoQuery(const TraceSettings& trace, unsigned stallSeconds, const AbortSignal* abort)
    : trace_(trace), stallSeconds_(stallSeconds), abort_(abort)
{
}

size_t ServerInfoQuery::OnHeader(char* data, size_t size, size_t count, void* self)
{
    auto* query = static_cast<ServerInfoQuery*>(self);
    const size_t n = size * count;
    // Returning less than n makes libcurl abort the exchange, so the collected headers never pass
    // kHeaderLimit.
    if (query->headers_.size() + n > kHeaderLimit)
        return 0;
    query->headers_.append(data, n);
    return n;
}

int ServerInfoQuery::PerformAndReadStatus(CURL* handle, long& connectCode)
{
    headers_.clear();
    connectCode = 0;
    const CURLcode performed = curl_easy_perform(handle);
    // The CONNECT code is read before Require throws, so the caller's catch can still see a
    // proxy's 403 after a failed perform.
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    Require(performed, "Error generated when perform cURL");
    long status = 0;
    Require(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status), "Get server return code error");
    return static_cast<int>(status);
}

int ServerInfoQuery::Query(const std::string& url, const ProxySettings& proxy, TransferInfo& info, bool& changed)
{
    changed = false;
    headers_.clear();
    CurlHandle curl;
    if (!curl)
        return 0;
    CURL* handle = curl.get();
    CurlHeaderList headerList;
    int status = 0;
    bool lengthRead = false;
    try {
        ApplyUrlAndHeaders(handle, url, headerList);
        Require(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &ServerInfoQuery::OnHeader), "Set header callback error");
        Require(curl_easy_setopt(handle, CURLOPT_HEADERDATA, this), "set header buffer error");
        Require(curl_easy_setopt(handle, CURLOPT_NOBODY, 1L), "set nobody error");
        ApplyCommonOptions(handle);
        Require(curl_easy_setopt(handle, CURLOPT_FILETIME, 1L), "Set to collect server file time error");
        Require(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L), "Set low speed error");
        Require(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(stallSeconds_)), "Set low speed error");
        if (abort_)
            abort_->Attach(handle);
        TraceFile traceFile(trace_, kTraceMarker);
        traceFile.Attach(handle);
        ApplyProxy(handle, proxy, /*tunnel=*/true);

        long connectCode = 0;
        try {
            status = PerformAndReadStatus(handle, connectCode);
        } catch (const ExchangeStepFailed&) {
            // Only a refused tunnel through an enabled proxy becomes a status; any other failure
            // reaches the outer catch.
            if (!proxy.Enabled() || connectCode != kHttpForbidden)
                throw;
            status = int(kHttpForbidden);
        }
        // A proxy that refuses to tunnel may still forward the request itself.
        if (proxy.Enabled() && status == kHttpForbidden) {
            Require(curl_easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, 0L), "Set Http proxy tunnel error");
            // If the second perform throws, Query returns 0 rather than the earlier 403.
            status = 0;
            status = PerformAndReadStatus(handle, connectCode);
        }
        // A status other than 200, such as 404, ends up in the outer catch and is returned with
        // totalSize at 0.
        Require(status == kHttpOk, "OK is not returned");

        ReadResults(handle, info, changed);
        lengthRead = true;
    } catch (const ExchangeStepFailed&) {
    }
    if (!lengthRead)
        info.totalSize = 0;
    return status;
}

void ServerInfoQuery::ReadResults(CURL* handle, TransferInfo& info, bool& changed)
{
    curl_off_t length = -1;
    Require(curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length), "Get content length error");
    // A length of -1 means the server gave none, and it maps to kUnknownTotalSize.
    info.totalSize = length < 0 ? kUnknownTotalSize : static_cast<uint64_t>(length);

    // What the server says now counts: a server that stopped accepting
    // ranges must not be sent one.
    info.rangeSupport = HeadersAcceptByteRanges(headers_) ? 1 : 0;

    curl_off_t fileTime = -1;
    Require(curl_easy_getinfo(handle, CURLINFO_FILETIME_T, &fileTime), "Get file time error");
    const uint32_t serverTime = static_cast<uint32_t>(fileTime);
    // A stored time of 0 means none was kept yet. If the stored time is 1000 and the server says
    // 1200, bytesDone becomes 0 and changed is set.
    if (info.serverFileTime == 0) {
        info.serverFileTime = serverTime;
    } else if (info.serverFileTime != serverTime) {
        info.serverFileTime = serverTime;
        info.bytesDone = 0;
        changed = true;
    }
}

}  // namespace haulmark
