#pragma once

// One JSON object a line for every request, flushed line by line so that a
// test may read the file while the server runs. Keys, all always present:
//
//   time            UTC, "2026-12-12T16:03:59Z"
//   method          "GET", "HEAD", "POST", ...
//   path            the path as sent, still percent-encoded
//   query           what followed "?", as sent ("" when nothing)
//   status          the HTTP status answered (a number)
//   range           the Range header ("" when not sent; so for the rest)
//   userAgent       the User-Agent header
//   acceptLanguage  the Accept-Language header
//   contentType     the request's Content-Type header
//   downloadId      the transaction's DownloadId, once it could be read
//   handshakeId     the transaction's HandshakeId, once it could be read
//   result          ok, unknown-download, fault:NAME, pad-too-small,
//                   bad-query, bad-envelope, bad-outer-signature, bad-inner,
//                   bad-inner-signature, file, bad-range, refused,
//                   not-found, method-not-allowed, too-large, bad-request,
//                   error

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace haulmark::devserver {

struct LogEntry {
    std::time_t time = 0;
    std::string method;
    std::string path;
    std::string query;
    int status = 0;
    std::string range;
    std::string userAgent;
    std::string acceptLanguage;
    std::string contentType;
    std::string downloadId;
    std::string handshakeId;
    std::string result;
};

// A JSON string literal of text. Bytes that are not UTF-8 are taken as
// Latin-1, so that every line stays valid JSON whatever a client sent.
std::string JsonString(const std::string& text);
std::string IsoUtcTime(std::time_t time);
// The entry as one line of JSON, without the line break.
std::string FormatLogLine(const LogEntry& entry);

class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Appends to path; until then the log goes to standard output.
    bool Open(const std::string& path, std::string& error);
    // Safe to call from the server's threads at once.
    void Write(const LogEntry& entry);

private:
    std::mutex mutex_;
    std::FILE* file_ = stdout;
};

}  // namespace haulmark::devserver
