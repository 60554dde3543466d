/*
 * Posts one envelope with libcurl and collects the reply in answer_. DoHttpGet checks the URL
 * shape, then sets headers, body, write callback, stall limit, abort hook, trace and proxy on a
 * fresh handle and performs the transfer. Any step that fails ends in SendFailed. OnAnswer appends
 * each chunk to answer_, which DoHttpGet empties first and copies into response afterwards.
 */
#include "server/TxnHttpClient.h"

#include <cstring>

#include "platform/Locale.h"

namespace haulmark {

bool IsTransactionUrl(const std::string& url)
{
    const size_t slashes = url.find("//");
    return slashes != std::string::npos && url.find('/', slashes + 2) != std::string::npos;
}

void TxnHttpClient::SetDump(bool enabled, const std::string& fileName)
{
    dump_.Set(enabled, fileName);
}

std::string TxnHttpClient::RequestHeaders() const
{
    const char* type = xmlBody_ ? "text/xml" : "application/x-www-form-urlencoded";
    // Both lines travel as one header-list entry joined by CRLF; the language is the user's locale
    // name.
    return std::string("Content-Type: ") + type + "\r\nAccept-Language: " + UserLocaleName();
}

size_t TxnHttpClient::OnAnswer(char* data, size_t size, size_t count, void* self)
{
    auto* client = static_cast<TxnHttpClient*>(self);
    const size_t n = size * count;
    // Returning fewer bytes than offered makes libcurl abort the transfer, so perform fails. With
    // 16000 bytes held, a 384-byte chunk reaches 16384 and ends the exchange.
    if (client->answer_.size() + n >= kAnswerLimit)
        return 0;
    client->answer_.append(data, n);
    return n;
}

TxnResult TxnHttpClient::DoHttpGet(const std::string& url, const std::string& body, std::string& response)
{
    answer_.clear();
    if (!IsTransactionUrl(url))
        return TxnResult::BadUrl;
    CurlHandle curl;
    if (!curl)
        return TxnResult::NoHandle;
    CURL* handle = curl.get();
    CurlHeaderList headers;
    try {
        Require(headers.Append(RequestHeaders()), "Prepare header error");
        Require(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()), "Set header error");
        Require(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()), "Set URL error");
        Require(curl_easy_setopt(handle, CURLOPT_USERAGENT, kHttpUserAgent), "Set agent name error");
        // libcurl keeps this pointer without copying, so body must stay alive and unchanged until
        // perform returns.
        Require(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str()), "Set post fields error");
        Require(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(body.size())), "Set post size error");
        Require(curl_easy_setopt(handle, CURLOPT_WRITEDATA, this), "Set write data error");
        Require(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TxnHttpClient::OnAnswer), "Set write error");
        ApplyCommonOptions(handle);
        // A server that stops answering must not hold the window for ever.
        Require(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L), "Set low speed error");
        // Together with the line above: under 1 byte per second for kStallSeconds (60) seconds
        // ends the transfer.
        Require(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(kStallSeconds)), "Set low speed error");
        if (abort_)
            abort_->Attach(handle);
        TraceFile trace(dump_, kTraceMarker);
        trace.Attach(handle);
        ApplyProxy(handle, proxy_, /*tunnel=*/false);
        Require(curl_easy_perform(handle), "Perform error");
    } catch (const ExchangeStepFailed&) {
        return TxnResult::SendFailed;
    }
    // The answer counts up to its first zero byte.
    response.assign(answer_.c_str(), std::strlen(answer_.c_str()));
    return TxnResult::Ok;
}

}  // namespace haulmark
