#pragma once

#include <string>

#include "server/TxnHttpClient.h"

namespace haulmark {

#ifndef HAULMARK_DEFAULT_TXN_ENDPOINT
#define HAULMARK_DEFAULT_TXN_ENDPOINT "https://txn.kestrova.invalid/default.aspx"
#endif

// One conversation with the transaction server: the payload is sealed into
// a signed Txn envelope, posted with the type id in the query, and the
// answer's payload handed back once it proved to belong to this request.
class ServerTransaction {
public:
    static constexpr const char* kDefaultTxnEndpoint = HAULMARK_DEFAULT_TXN_ENDPOINT;
    // The root of every envelope and inner document; an answer with another
    // root is none.
    static constexpr const char* kEnvelopeRoot = "Txn";
    static constexpr const char* kEnvelopeTemplate =
        "<?xml version=\"1.0\"  encoding=\"UTF-8\"?><Txn Version=\"1.0\"><Content/><Sig/></Txn>";

    // The server address is the shared settings' host, else the default.
    ServerTransaction();
    virtual ~ServerTransaction() = default;

    void SetTypeId(const std::string& typeId);
    void SetContent(const std::string& content) { content_ = content; }
    void SetServerUrl(const std::string& url);
    void UseDefaultServerUrl() { serverUrl_ = kDefaultTxnEndpoint; }
    void SetProxy(const std::string& host, const std::string& port, const std::string& user,
                  const std::string& password);
    void ClearProxy() { client_.ClearProxy(); }
    void SetDebugDump(bool enabled, const std::string& path) { client_.SetDump(enabled, path); }
    void SetAbort(const AbortSignal* signal) { client_.SetAbort(signal); }

    // Builds, posts and checks one exchange. On Ok, answer is the checked
    // payload (empty when the answer failed the checks); otherwise it is
    // left as it was.
    TxnResult Send(std::string& answer);

    const std::string& HandshakeId() const { return handshakeId_; }
    const std::string& ServerUrl() const { return serverUrl_; }
    const TxnHttpClient& HttpClient() const { return client_; }

    // The envelope that carries payload under handshakeId.
    static std::string BuildEnvelope(const std::string& payload, const std::string& handshakeId);
    // The payload of an answer envelope, or empty when its root is not Txn,
    // it does not carry handshakeId or its signature does not match.
    static std::string OpenAnswer(const std::string& answer, const std::string& handshakeId);

private:
    std::string typeId_;
    std::string content_;
    std::string handshakeId_;
    std::string serverUrl_;
    TxnHttpClient client_;
};

}  // namespace haulmark
