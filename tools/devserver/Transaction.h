#pragma once

// The download-location transaction (type 5003) as the server sees it: the
// request envelope checked layer by layer, and the sealed, signed answer.

#include <string>

#include "devserver/Scenario.h"

namespace haulmark::devserver {

constexpr const char* kDownloadUrlTypeId = "5003";

// What a request carried, as far as it could be read.
struct DownloadUrlRequest {
    std::string handshakeId;
    std::string downloadId;
    std::string offerId;
    std::string brandId;
};

enum class RequestCheck { Ok, BadEnvelope, BadOuterSignature, BadInner, BadInnerSignature };

struct CheckedRequest {
    RequestCheck check = RequestCheck::BadEnvelope;
    std::string why;  // for the HTTP 400 body
    DownloadUrlRequest request;
};

CheckedRequest CheckRequest(const std::string& body);

struct HttpAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string result;  // the request log's "result"
};

// The answer to a request that passed its checks.
HttpAnswer AnswerRequest(const DownloadUrlRequest& request, const Scenario& scenario);
// Checks a request body and answers it; seen receives what the request
// carried, valid or not.
HttpAnswer AnswerTransaction(const std::string& body, const Scenario& scenario, DownloadUrlRequest& seen);

}  // namespace haulmark::devserver
