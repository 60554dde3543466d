// The download-location answer, once opened: read as it comes, and signed
// as the server signs it, so that the reading goes past the signature.
#include <tinyxml.h>

#include "FuzzSupport.h"
#include "server/DownloadUrlTransaction.h"
#include "server/PrintXml.h"
#include "server/TxnCrypto.h"
#include "xml/XmlText.h"

using namespace haulmark;

namespace {

void ReadAll(const DownloadUrlReply& reply)
{
    const bool empty = reply.IsEmpty();
    const std::string location = reply.LocationUrl();
    const std::string banner = reply.BannerUrl();
    const std::string watermark = reply.WatermarkUrl();
    int id = -1;
    const std::string error = reply.Error(id);
    FUZZ_CHECK(!empty || (location.empty() && banner.empty() && watermark.empty() && error.empty() && id == -1));
}

// The document with its Sig replaced by the digest of its Content; empty
// when it has neither.
std::string Signed(const std::string& text)
{
    TiXmlDocument document;
    if (!ParseXmlText(document, text))
        return std::string();
    TiXmlElement* txn = document.RootElement();
    TiXmlElement* content = txn ? txn->FirstChildElement("Content") : nullptr;
    TiXmlElement* sig = txn ? txn->FirstChildElement("Sig") : nullptr;
    if (!content || !sig)
        return std::string();
    sig->Clear();
    sig->InsertEndChild(TiXmlText(TxnDigest(PrintXml(*content)).c_str()));
    return PrintXml(document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string payload = fuzz::Bytes(data, size);
    ReadAll(DownloadUrlReply(payload));
    const std::string signedPayload = Signed(payload);
    if (!signedPayload.empty())
        ReadAll(DownloadUrlReply(signedPayload));
    return 0;
}
