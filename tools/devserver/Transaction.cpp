/*
 * Checks an incoming transaction and builds the answer that the scenario prescribes. CheckRequest
 * parses the outer Txn envelope, unseals its Content with the envelope's Sig and compares digests.
 * CheckInner then parses the inner Txn and its DownloadUrlRequest and checks the inner digest; any
 * failure becomes HTTP 400 with the reason. A request that passes goes to AnswerRequest, which
 * looks up the download (an unknown id gets a generated Error 40 entry) and applies its fault. XML
 * answers are built inside out: the inner Txn is signed, then sealed into an outer Txn with its
 * own digest, and then padded when PadTo asks for it.
 */
#include "devserver/Transaction.h"

#include <algorithm>
#include <cctype>
#include <tinyxml.h>

#include "server/PrintXml.h"
#include "server/TxnCrypto.h"
#include "xml/XmlText.h"

namespace haulmark::devserver {

namespace {

constexpr int kUnknownDownloadError = 40;
constexpr const char* kUnknownDownloadText = "unknown download";
constexpr const char* kNotXmlBody = "This is not an XML answer.\n";
constexpr const char* kHtml500Body =
    "<html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1><p>The server could not answer.</p></body></html>";
// The shortest padding comment: "<!---->".
constexpr size_t kEmptyCommentLength = 7;

// A null element or a missing value yields "", so callers compare text without separate null
// checks.
std::string TextOf(const TiXmlElement* element)
{
    const char* text = element ? element->GetText() : nullptr;
    return text ? text : "";
}

std::string AttributeOf(const TiXmlElement* element, const char* name)
{
    const char* value = element ? element->Attribute(name) : nullptr;
    return value ? value : "";
}

// Returns checked so that callers reject in one statement; ids already read stay in
// checked.request for the log.
CheckedRequest& Rejected(CheckedRequest& checked, RequestCheck check, const std::string& why)
{
    checked.check = check;
    checked.why = why;
    return checked;
}

CheckedRequest& CheckInner(const std::string& payload, CheckedRequest& checked)
{
    TiXmlDocument inner;
    ParseXmlText(inner, payload);
    const TiXmlElement* txn = inner.RootElement();
    if (inner.Error() || !txn || txn->ValueStr() != "Txn")
        return Rejected(checked, RequestCheck::BadInner, "the sealed content is not a Txn document");
    const TiXmlElement* content = txn->FirstChildElement("Content");
    const TiXmlElement* request = content ? content->FirstChildElement("DownloadUrlRequest") : nullptr;
    if (!request)
        return Rejected(checked, RequestCheck::BadInner, "the sealed content has no Txn/Content/DownloadUrlRequest");
    // The ids are read before the inner signature is checked, so a bad-inner-signature result
    // still reports the DownloadId. BrandId may be empty.
    checked.request.downloadId = AttributeOf(request, "DownloadId");
    checked.request.offerId = AttributeOf(request, "OfferId");
    checked.request.brandId = AttributeOf(request, "BrandId");
    if (checked.request.downloadId.empty() || checked.request.offerId.empty())
        return Rejected(checked, RequestCheck::BadInner, "DownloadUrlRequest needs a DownloadId and an OfferId");
    const TiXmlElement* sig = txn->FirstChildElement("Sig");
    // The digest is taken over Content as PrintXml prints it, not over the received bytes.
    if (TxnDigest(PrintXml(*content)) != TextOf(sig))
        return Rejected(checked, RequestCheck::BadInnerSignature, "the inner signature does not match");
    checked.check = RequestCheck::Ok;
    return checked;
}

// Changes a digest past the characters that key the cipher, so that the
// content still deciphers and only comparing digests shows the change.
std::string AlteredDigest(std::string digest)
{
    // Changes index 20, or the last character of a shorter digest, toggling 'A' to 'B' and
    // anything else to 'A', so the result always differs: a 44-character digest changes at 20, a
    // 10-character one at 9.
    const size_t at = std::min<size_t>(20, digest.size() - 1);
    digest[at] = digest[at] == 'A' ? 'B' : 'A';
    return digest;
}

std::string OtherHandshakeId(std::string id)
{
    // The last character becomes '1' if it was '0' and '0' otherwise, so the id always differs.
    // CheckRequest refuses an empty HandshakeId before any id gets here.
    id.back() = id.back() == '0' ? '1' : '0';
    return id;
}

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

TiXmlElement ResponseElement(const DownloadScenario& download)
{
    TiXmlElement response("DownloadUrlResponse");
    if (download.location) {
        TiXmlElement location("Location");
        // A <Location/> in the scenario gives a Location element with no URL attribute at all.
        if (!download.locationWithoutUrl)
            location.SetAttribute("URL", *download.location);
        response.InsertEndChild(location);
    }
    for (const ResourceLink& link : download.resources) {
        TiXmlElement resource("Resource");
        resource.SetAttribute("Type", link.type);
        resource.SetAttribute("URL", link.url);
        response.InsertEndChild(resource);
    }
    if (download.error) {
        TiXmlElement error("Error");
        error.SetAttribute("ID", download.error->id);
        // An Error with empty text is written as <Error ID="n"/>.
        if (!download.error->text.empty())
            error.InsertEndChild(TiXmlText(download.error->text));
        response.InsertEndChild(error);
    }
    return response;
}

// The element as a client prints it again once it has parsed the answer,
// with TinyXML's default reading, which clients keep and this server never
// changes: runs of blanks in text are condensed, among other things. A
// signature over any other form could not be checked by any client.
TiXmlElement AsClientsReprintIt(const TiXmlElement& element)
{
    TiXmlDocument reread;
    // If the reprint cannot be parsed, the element is used as built.
    if (ParseXmlText(reread, PrintXml(element)) && reread.RootElement())
        return *reread.RootElement();
    return element;
}

// <Txn><Content><DownloadUrlResponse>...</DownloadUrlResponse></Content><Sig>...</Sig></Txn>
std::string InnerAnswer(const DownloadScenario& download)
{
    TiXmlElement built("Content");
    built.InsertEndChild(ResponseElement(download));
    const TiXmlElement content = AsClientsReprintIt(built);
    // The signature covers the reprinted form. InnerSignature alters only the Sig text and leaves
    // the content untouched.
    std::string signature = TxnDigest(PrintXml(content));
    if (download.fault == Fault::InnerSignature)
        signature = AlteredDigest(signature);
    TiXmlElement sig("Sig");
    sig.InsertEndChild(TiXmlText(signature));
    TiXmlElement txn("Txn");
    txn.InsertEndChild(content);
    txn.InsertEndChild(sig);
    return PrintXml(txn);
}

// With handshake-case, "ab12" becomes "AB12", while "1234" does not change under upper case and
// becomes "1230" through OtherHandshakeId.
std::string AnswerHandshakeId(const std::string& requested, Fault fault)
{
    if (fault == Fault::OtherHandshake)
        return OtherHandshakeId(requested);
    // An id of digits alone has no case to change: another id stands in.
    if (fault == Fault::HandshakeCase)
        return UpperCase(requested) != requested ? UpperCase(requested) : OtherHandshakeId(requested);
    return requested;
}

std::string OuterAnswer(const std::string& inner, const std::string& handshakeId, Fault fault)
{
    // The inner text's digest both keys TxnSeal and becomes the Sig. OuterSignature alters only
    // the written Sig, after sealing with the real digest.
    const std::string digest = TxnDigest(inner);
    TiXmlElement txn("Txn");
    txn.SetAttribute("Version", "1.0");
    txn.SetAttribute("HandshakeId", handshakeId);
    TiXmlElement content("Content");
    content.InsertEndChild(TiXmlText(TxnSeal(inner, digest)));
    txn.InsertEndChild(content);
    TiXmlElement sig("Sig");
    sig.InsertEndChild(TiXmlText(fault == Fault::OuterSignature ? AlteredDigest(digest) : digest));
    txn.InsertEndChild(sig);
    TiXmlDocument document;
    // The declaration is printed first, so the first "?>" in the body is its end.
    document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    document.InsertEndChild(txn);
    return PrintXml(document);
}

// Pads an XML answer to exactly size bytes with a comment after the
// declaration; false when the answer cannot fit.
bool PadAnswer(std::string& body, size_t size)
{
    const size_t declarationEnd = body.find("?>");
    // A 1000-byte body padded to 1200 gets 193 spaces inside "<!--" and "-->", a 200-byte comment.
    // At exactly 1007 the comment is "<!---->", and 1006 or less cannot fit.
    if (declarationEnd == std::string::npos || size < body.size() + kEmptyCommentLength)
        return false;
    const std::string filler(size - body.size() - kEmptyCommentLength, ' ');
    body.insert(declarationEnd + 2, "<!--" + filler + "-->");
    return true;
}

DownloadScenario UnknownDownload(const std::string& id)
{
    // Without location or resources and with fault None and padTo 0, it is answered as plain
    // signed XML carrying only Error 40.
    DownloadScenario unknown;
    unknown.id = id;
    unknown.error = ErrorReply{kUnknownDownloadError, kUnknownDownloadText};
    return unknown;
}

HttpAnswer XmlAnswer(const DownloadScenario& download, const std::string& handshakeId, const std::string& result)
{
    const std::string answerHandshakeId = AnswerHandshakeId(handshakeId, download.fault);
    std::string body = OuterAnswer(InnerAnswer(download), answerHandshakeId, download.fault);
    // The message reports body.size() + 7, the least PadTo that would have fitted this answer.
    if (download.padTo && !PadAnswer(body, download.padTo))
        return {500, "text/plain",
                "PadTo " + std::to_string(download.padTo) + " is too small: the answer needs at least " +
                    std::to_string(body.size() + kEmptyCommentLength) + " bytes\n",
                "pad-too-small"};
    return {200, "text/xml", body, result};
}

const char* ResultOf(RequestCheck check)
{
    switch (check) {
    case RequestCheck::Ok:
        return "ok";
    case RequestCheck::BadEnvelope:
        return "bad-envelope";
    case RequestCheck::BadOuterSignature:
        return "bad-outer-signature";
    case RequestCheck::BadInner:
        return "bad-inner";
    case RequestCheck::BadInnerSignature:
        return "bad-inner-signature";
    }
    return "";
}

}  // namespace

CheckedRequest CheckRequest(const std::string& body)
{
    CheckedRequest checked;
    TiXmlDocument outer;
    ParseXmlText(outer, body);
    const TiXmlElement* txn = outer.RootElement();
    // The checks run in a fixed order, so a body without a HandshakeId is reported as bad-envelope
    // even if its signature is wrong too.
    if (outer.Error() || !txn || txn->ValueStr() != "Txn")
        return Rejected(checked, RequestCheck::BadEnvelope, "the body is not a Txn document");
    checked.request.handshakeId = AttributeOf(txn, "HandshakeId");
    if (checked.request.handshakeId.empty())
        return Rejected(checked, RequestCheck::BadEnvelope, "the envelope has no HandshakeId");
    const TiXmlElement* content = txn->FirstChildElement("Content");
    const TiXmlElement* sig = txn->FirstChildElement("Sig");
    if (!content || !sig)
        return Rejected(checked, RequestCheck::BadEnvelope, "the envelope needs Content and Sig");
    const std::string signature = TextOf(sig);
    const std::string payload = TxnUnseal(TextOf(content), signature);
    // An empty Sig is refused outright, whatever the unsealed payload's digest.
    if (signature.empty() || TxnDigest(payload) != signature)
        return Rejected(checked, RequestCheck::BadOuterSignature, "the envelope signature does not match");
    return CheckInner(payload, checked);
}

HttpAnswer AnswerRequest(const DownloadUrlRequest& request, const Scenario& scenario)
{
    const DownloadScenario* download = scenario.Find(request.downloadId);
    if (!download)
        return XmlAnswer(UnknownDownload(request.downloadId), request.handshakeId, "unknown-download");
    const std::string faultResult = std::string("fault:") + FaultName(download->fault);
    // not-xml and html-500 never reach XmlAnswer, so handshake faults and padding do not apply to
    // them. The logged result is, e.g., "fault:not-xml".
    switch (download->fault) {
    case Fault::NotXml:
        return {200, "text/plain", kNotXmlBody, faultResult};
    case Fault::Html500:
        return {500, "text/html", kHtml500Body, faultResult};
    case Fault::None:
        return XmlAnswer(*download, request.handshakeId, "ok");
    default:
        return XmlAnswer(*download, request.handshakeId, faultResult);
    }
}

HttpAnswer AnswerTransaction(const std::string& body, const Scenario& scenario, DownloadUrlRequest& seen)
{
    const CheckedRequest checked = CheckRequest(body);
    // seen is filled even when the check fails, with whatever ids were read before the failure, so
    // the log can show them.
    seen = checked.request;
    if (checked.check != RequestCheck::Ok)
        return {400, "text/plain", checked.why + "\n", ResultOf(checked.check)};
    return AnswerRequest(checked.request, scenario);
}

}  // namespace haulmark::devserver
