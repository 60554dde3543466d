#include "devserver/Routes.h"

#include <ctime>

#include "devserver/Connection.h"
#include "devserver/Transaction.h"

namespace haulmark::devserver {

namespace {

// Transaction envelopes are a few kilobytes; refuse to buffer more.
constexpr size_t kMaxRequestBody = 1 << 20;
// An idle kept-alive connection holds up a stop for this long at most.
constexpr time_t kKeepAliveSeconds = 2;

// What a handler learned about its request, for the log line. The library
// runs a request's handler and then its logger on one thread, one request
// after another, so the note passes from one to the other here.
struct RequestNote {
    std::string downloadId;
    std::string handshakeId;
    std::string result;
};
thread_local RequestNote note;

// The library owns each request as a modifiable object but hands handlers a
// const reference; the byte ranges must be corrected before it applies them.
httplib::Request& Modifiable(const httplib::Request& request) { return const_cast<httplib::Request&>(request); }

void PlainAnswer(httplib::Response& response, int status, const std::string& text, const char* result)
{
    response.status = status;
    response.set_content(text, "text/plain");
    note.result = result;
}

// The transaction type: what follows the last "?id=" of the target. Clients
// append "?id=TYPE" to the configured address even when that carries a
// query of its own ("/webclient.aspx?shop=7?id=5003", which a query parser
// reads as shop = "7?id=5003").
std::string TypeIdOf(const httplib::Request& request)
{
    const size_t at = request.target.rfind("?id=");
    if (at == std::string::npos)
        return request.get_param_value("id");
    const size_t start = at + 4;
    return request.target.substr(start, request.target.find('&', start) - start);
}

void Transact(const Scenario& scenario, const httplib::Request& request, httplib::Response& response)
{
    if (TypeIdOf(request) != kDownloadUrlTypeId)
        return PlainAnswer(response, 400, std::string("a transaction needs the query id=") + kDownloadUrlTypeId + "\n",
                           "bad-query");
    DownloadUrlRequest seen;
    const HttpAnswer answer = AnswerTransaction(request.body, scenario, seen);
    response.status = answer.status;
    response.set_content(answer.body, answer.contentType);
    note = RequestNote{seen.downloadId, seen.handshakeId, answer.result};
}

void RefuseMethod(const httplib::Request&, httplib::Response& response)
{
    response.set_header("Allow", "GET, HEAD, POST");
    PlainAnswer(response, 405, "method not allowed\n", "method-not-allowed");
}

// For requests that no handler saw, such as those the library refused.
std::string ResultOfStatus(int status)
{
    switch (status) {
    case 404:
        return "not-found";
    case 405:
        return "method-not-allowed";
    case 413:
        return "too-large";
    case 416:
        return "bad-range";
    default:
        return status >= 500 ? "error" : status >= 400 ? "bad-request" : "";
    }
}

LogEntry EntryFor(const httplib::Request& request, const httplib::Response& response)
{
    LogEntry entry;
    entry.time = std::time(nullptr);
    entry.method = request.method;
    const size_t query = request.target.find('?');
    entry.path = request.target.substr(0, query);
    entry.query = query == std::string::npos ? "" : request.target.substr(query + 1);
    entry.status = response.status;
    entry.range = request.get_header_value("Range");
    entry.userAgent = request.get_header_value("User-Agent");
    entry.acceptLanguage = request.get_header_value("Accept-Language");
    entry.contentType = request.get_header_value("Content-Type");
    entry.downloadId = note.downloadId;
    entry.handshakeId = note.handshakeId;
    entry.result = note.result.empty() ? ResultOfStatus(response.status) : note.result;
    return entry;
}

}  // namespace

void InstallRoutes(httplib::Server& server, const Scenario& scenario, const FileService& files, RequestLog& log)
{
    server.set_payload_max_length(kMaxRequestBody);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        note = RequestNote();
        // The target as the client sent it, a second '?' in its query included.
        if (!OriginalRequestTarget().empty())
            Modifiable(request).target = OriginalRequestTarget();
        // Byte ranges belong to GET alone; the library would cut any answer.
        if (request.method != "GET" && request.method != "HEAD")
            Modifiable(request).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(R"(/files/(.*))", [&files](const httplib::Request& request, httplib::Response& response) {
        note.result = files.Serve(request.matches[1].str(), Modifiable(request), response);
    });
    server.Post(".*", [&scenario](const httplib::Request& request, httplib::Response& response) {
        Transact(scenario, request, response);
    });
    server.Put(".*", RefuseMethod);
    server.Patch(".*", RefuseMethod);
    server.Delete(".*", RefuseMethod);
    server.Options(".*", RefuseMethod);
    server.set_logger([&log](const httplib::Request& request, const httplib::Response& response) {
        log.Write(EntryFor(request, response));
        note = RequestNote();
    });
}

}  // namespace haulmark::devserver
