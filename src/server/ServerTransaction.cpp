/*
 * Sends one payload to the transaction server and checks the answer. Send needs a type id, content
 * and URL. It makes a handshake id, wraps the payload with BuildEnvelope and posts it with the
 * type id in the query. The response then goes through OpenAnswer, which rejects it when the root,
 * handshake id or signature differs.
 */
#include "server/ServerTransaction.h"

#include <tinyxml.h>

#include "config/SharedSettingsStore.h"
#include "server/PrintXml.h"
#include "server/TxnCrypto.h"
#include "xml/XmlText.h"

namespace haulmark {

namespace {

std::string FirstText(const TiXmlElement* element)
{
    // A missing element, or one without text, gives empty text, never a null string.
    const char* text = element ? element->GetText() : nullptr;
    return text ? text : "";
}

}  // namespace

ServerTransaction::ServerTransaction()
{
    serverUrl_ = SharedSettingsStore().GetHost();
    if (serverUrl_.empty())
        UseDefaultServerUrl();
}

void ServerTransaction::SetTypeId(const std::string& typeId)
{
    // Empty values are ignored, so a setter never clears a field that Send needs.
    if (!typeId.empty())
        typeId_ = typeId;
}

void ServerTransaction::SetServerUrl(const std::string& url)
{
    if (!url.empty())
        serverUrl_ = url;
}

void ServerTransaction::SetProxy(const std::string& host, const std::string& port, const std::string& user,
                                 const std::string& password)
{
    if (!host.empty())
        client_.SetProxy({host, port, user, password});
}

std::string ServerTransaction::BuildEnvelope(const std::string& payload, const std::string& handshakeId)
{
    TiXmlDocument document;
    document.Parse(kEnvelopeTemplate);
    TiXmlElement* txn = document.RootElement();
    TiXmlElement* content = txn ? txn->FirstChildElement("Content") : nullptr;
    TiXmlElement* sig = txn ? txn->FirstChildElement("Sig") : nullptr;
    if (!content || !sig)
        return std::string();
    // The handshake id rides as an attribute of the root, and OpenAnswer demands the same one
    // back.
    txn->SetAttribute("HandshakeId", handshakeId.c_str());
    const std::string digest = TxnDigest(payload);
    // Content carries the payload sealed under its own digest and Sig carries that digest, so the
    // receiver can unseal with Sig and then recheck it.
    content->InsertEndChild(TiXmlText(TxnSeal(payload, digest).c_str()));
    sig->InsertEndChild(TiXmlText(digest.c_str()));
    return PrintXml(document);
}

std::string ServerTransaction::OpenAnswer(const std::string& answer, const std::string& handshakeId)
{
    TiXmlDocument document;
    const bool parsed = ParseXmlText(document, answer);
    const TiXmlElement* txn = document.RootElement();
    if (!parsed || !txn || txn->ValueStr() != kEnvelopeRoot)
        return std::string();
    const char* id = txn->Attribute("HandshakeId");
    if (handshakeId != (id ? id : ""))
        return std::string();
    const TiXmlElement* content = txn->FirstChildElement("Content");
    const TiXmlElement* sig = txn->FirstChildElement("Sig");
    if (!content || !sig)
        return std::string();
    const std::string signature = FirstText(sig);
    std::string payload = TxnUnseal(FirstText(content), signature);
    // Deciphering under the wrong key gives text whose digest differs from Sig, so the payload is
    // returned only when its digest equals the signature it came with.
    return TxnDigest(payload) == signature ? payload : std::string();
}

TxnResult ServerTransaction::Send(std::string& answer)
{
    if (typeId_.empty() || content_.empty() || serverUrl_.empty())
        return TxnResult::NothingToSend;
    handshakeId_ = MakeHandshakeId();
    const std::string body = BuildEnvelope(content_, handshakeId_);
    if (body.empty())
        return TxnResult::NothingToSend;
    const std::string url = serverUrl_ + "?id=" + typeId_;
    std::string response;
    const TxnResult result = client_.DoHttpGet(url, body, response);
    // These are cleared after the post whatever its result, so a retry must set content and type
    // id again; a failed envelope build above leaves them in place.
    content_.clear();
    typeId_.clear();
    if (result != TxnResult::Ok)
        return result;
    answer = OpenAnswer(response, handshakeId_);
    return TxnResult::Ok;
}

}  // namespace haulmark
