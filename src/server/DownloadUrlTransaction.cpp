/*
 * Builds the signed download-URL request and reads the signed reply. BuildRequest fills the
 * template's attributes, prints the Content element and puts its TxnDigest into Sig. Execute sends
 * that through the ServerTransaction base and then clears the download id. DownloadUrlReply keeps
 * a parsed payload only when its root is the envelope root and its Sig text equals the digest of
 * its printed Content. Each accessor reads from that kept document and gives empty results
 * otherwise.
 */
#include "server/DownloadUrlTransaction.h"

#include <memory>
#include <tinyxml.h>

#include "server/PrintXml.h"
#include "server/TxnCrypto.h"
#include "xml/XmlText.h"

namespace haulmark {

void DownloadUrlTransaction::SetVersionAndDownloadId(const std::string& version, const std::string& downloadId)
{
    version_ = version;
    downloadId_ = downloadId;
}

std::string DownloadUrlTransaction::BuildRequest() const
{
    TiXmlDocument document;
    document.Parse(kRequestTemplate);
    TiXmlElement* txn = document.RootElement();
    TiXmlElement* content = txn ? txn->FirstChildElement("Content") : nullptr;
    TiXmlElement* sig = txn ? txn->FirstChildElement("Sig") : nullptr;
    TiXmlElement* request = content ? content->FirstChildElement("DownloadUrlRequest") : nullptr;
    // A template without Sig or the request element gives empty, not an unsigned request.
    if (!sig || !request)
        return std::string();
    request->SetAttribute("Version", version_.c_str());
    request->SetAttribute("DownloadId", downloadId_.c_str());
    request->SetAttribute("OfferId", offerId_.c_str());
    // BrandId is written only when set. Version, DownloadId and OfferId are always written, even
    // when empty.
    if (!brandId_.empty())
        request->SetAttribute("BrandId", brandId_.c_str());
    // The digest covers Content exactly as PrintXml prints it. Sig lies outside Content, so
    // inserting its text afterwards leaves the signed part unchanged.
    const std::string printedContent = PrintXml(*content);
    if (printedContent.empty())
        return std::string();
    sig->InsertEndChild(TiXmlText(TxnDigest(printedContent).c_str()));
    return PrintXml(document);
}

TxnResult DownloadUrlTransaction::Execute(std::string& answer)
{
    if (downloadId_.empty() || offerId_.empty())
        return TxnResult::NothingToSend;
    const std::string payload = BuildRequest();
    if (payload.empty())
        return TxnResult::NothingToSend;
    // The type id and content go to the base class before Send uses them.
    SetTypeId(kTypeId);
    SetContent(payload);
    const TxnResult result = Send(answer);
    // Cleared whatever the result, a failed send included.
    downloadId_.clear();
    return result;
}

struct DownloadUrlReply::Document {
    TiXmlDocument xml;
};

DownloadUrlReply::DownloadUrlReply(const std::string& payload)
{
    if (payload.empty())
        return;
    // Held by a unique_ptr until every check passes, so each early return frees it. Only release
    // hands ownership to document_, which the destructor deletes.
    auto document = std::make_unique<Document>();
    if (!ParseXmlText(document->xml, payload))
        return;
    const TiXmlElement* txn = document->xml.RootElement();
    if (!txn || txn->ValueStr() != ServerTransaction::kEnvelopeRoot)
        return;
    const TiXmlElement* content = txn->FirstChildElement("Content");
    const TiXmlElement* sig = txn->FirstChildElement("Sig");
    if (!content || !sig)
        return;
    const std::string printed = PrintXml(*content);
    const char* signature = sig->GetText();
    // A missing or empty signature is rejected, and so is any mismatch. Either leaves the reply
    // empty.
    if (printed.empty() || !signature || !*signature || TxnDigest(printed) != signature)
        return;
    document_ = document.release();
}

DownloadUrlReply::~DownloadUrlReply() { delete document_; }

bool DownloadUrlReply::IsEmpty() const { return document_ == nullptr; }

namespace {

const TiXmlElement* Response(const TiXmlDocument& xml)
{
    const TiXmlElement* txn = xml.RootElement();
    const TiXmlElement* content = txn ? txn->FirstChildElement("Content") : nullptr;
    return content ? content->FirstChildElement("DownloadUrlResponse") : nullptr;
}

std::string AttributeOf(const TiXmlElement* element, const char* name)
{
    const char* value = element ? element->Attribute(name) : nullptr;
    return value ? value : "";
}

}  // namespace

std::string DownloadUrlReply::LocationUrl() const
{
    const TiXmlElement* response = document_ ? Response(document_->xml) : nullptr;
    // Any missing step (no document, response, Location or URL) gives an empty string.
    return AttributeOf(response ? response->FirstChildElement("Location") : nullptr, "URL");
}

// The last Resource of that type counts.
std::string DownloadUrlReply::ResourceUrl(const char* type) const
{
    const TiXmlElement* response = document_ ? Response(document_->xml) : nullptr;
    std::string url;
    for (const TiXmlElement* resource = response ? response->FirstChildElement("Resource") : nullptr; resource;
         resource = resource->NextSiblingElement("Resource")) {
        // A Resource without a Type attribute reads as empty and matches no named type.
        if (AttributeOf(resource, "Type") == type)
            url = AttributeOf(resource, "URL");
    }
    return url;
}

std::string DownloadUrlReply::BannerUrl() const { return ResourceUrl("Banner"); }
std::string DownloadUrlReply::WatermarkUrl() const { return ResourceUrl("Watermark"); }

std::string DownloadUrlReply::Error(int& id) const
{
    const TiXmlElement* response = document_ ? Response(document_->xml) : nullptr;
    const TiXmlElement* error = response ? response->FirstChildElement("Error") : nullptr;
    if (!error)
        return std::string();
    int value = 0;
    // id keeps its prior value when ID is absent or is not an integer.
    if (error->QueryIntAttribute("ID", &value) == TIXML_SUCCESS)
        id = value;
    const char* text = error->GetText();
    // An Error element without text gives empty, as no Error element does.
    return text ? text : "";
}

}  // namespace haulmark
