#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/CurlHeader.h"

#include "config/ProxySettings.h"

namespace haulmark {

// Whether and where libcurl's verbose trace of each exchange is appended.
struct TraceSettings {
    static constexpr const char* kDefaultFileName = "HTTPOut.txt";
    bool enabled = false;
    std::string fileName = kDefaultFileName;

    // An empty name keeps the one set before.
    void Set(bool on, const std::string& name)
    {
        enabled = on;
        if (!name.empty())
            fileName = name;
    }
};

// What every exchange of the program calls itself.
constexpr const char* kHttpUserAgent = "Brenlow Activator(00000000)";

// A setup step of an exchange failed; the label names the step. Labels are
// caught at the end of the exchange and never shown.
struct ExchangeStepFailed {
    const char* label;
};

inline void Require(bool ok, const char* label)
{
    if (!ok)
        throw ExchangeStepFailed{label};
}

inline void Require(CURLcode code, const char* label) { Require(code == CURLE_OK, label); }

// One libcurl easy handle inside the process-wide count of live handles:
// the first one initialises libcurl, the last one cleans it up.
class CurlHandle {
public:
    CurlHandle();
    ~CurlHandle();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    CURL* handle_ = nullptr;  // counted while set
};

// A list of extra request headers, freed with the exchange.
class CurlHeaderList {
public:
    CurlHeaderList() = default;
    ~CurlHeaderList();
    CurlHeaderList(const CurlHeaderList&) = delete;
    CurlHeaderList& operator=(const CurlHeaderList&) = delete;

    bool Append(const std::string& line);
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// The options that every exchange of the program shares: only http and https,
// server certificates verified (against the file named by CURL_CA_BUNDLE when
// that is set, else the system's store), no signals, a bounded connect time.
void ApplyCommonOptions(CURL* handle);

// The URL and the extra header lines of a GET: what headers holds, then a
// line without a colon, which is never sent and keeps the list non-empty.
void ApplyUrlAndHeaders(CURL* handle, const std::string& url, CurlHeaderList& headers);

// The HTTP proxy of an exchange. With no proxy server, libcurl's defaults
// hold: a proxy the environment names (http_proxy, https_proxy, ALL_PROXY,
// no_proxy) is used.
void ApplyProxy(CURL* handle, const ProxySettings& proxy, bool tunnel);

// Opens the trace file for one exchange (when tracing is on), writes the
// exchange's marker and points libcurl's verbose output at it.
class TraceFile {
public:
    TraceFile(const TraceSettings& settings, const char* marker);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void Attach(CURL* handle) const;

private:
    FILE* file_ = nullptr;
};

// Runs the transfer of handle like curl_easy_perform, but looks at shouldStop
// every pollMs even while no data arrives; when it answers true the transfer
// is abandoned and CURLE_ABORTED_BY_CALLBACK returned.
CURLcode PerformInterruptible(CURL* handle, const std::function<bool()>& shouldStop, unsigned pollMs);

}  // namespace haulmark
