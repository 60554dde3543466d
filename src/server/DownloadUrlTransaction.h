#pragma once

#include <string>

#include "server/ServerTransaction.h"

class TiXmlElement;

namespace haulmark {

// Asks the transaction server where the purchased product is (type 5003).
class DownloadUrlTransaction : public ServerTransaction {
public:
    static constexpr const char* kTypeId = "5003";
    static constexpr const char* kRequestTemplate =
        "<?xml version=\"1.0\"  encoding=\"UTF-8\"?><!-- Download URL Request Template --><Txn Version=\"1.0\">"
        "<Content><DownloadUrlRequest Version=\"1.0\" DownloadId=\"\" OfferId=\"\"/></Content><Sig></Sig></Txn>";

    void SetVersionAndDownloadId(const std::string& version, const std::string& downloadId);
    void SetOfferId(const std::string& offerId) { offerId_ = offerId; }
    void SetBrandId(const std::string& brandId) { brandId_ = brandId; }

    // Sends the request; the download id must be set again before the next.
    TxnResult Execute(std::string& answer);

    // The signed inner request document; empty when ids are missing.
    std::string BuildRequest() const;

private:
    std::string version_;
    std::string downloadId_;
    std::string offerId_;
    std::string brandId_;
};

// The server's answer, once its signature proved it whole.
class DownloadUrlReply {
public:
    explicit DownloadUrlReply(const std::string& payload);
    ~DownloadUrlReply();
    DownloadUrlReply(const DownloadUrlReply&) = delete;
    DownloadUrlReply& operator=(const DownloadUrlReply&) = delete;

    bool IsEmpty() const;
    std::string LocationUrl() const;
    std::string BannerUrl() const;
    std::string WatermarkUrl() const;
    // The error text; id is set only when the answer gives one.
    std::string Error(int& id) const;

private:
    std::string ResourceUrl(const char* type) const;

    struct Document;
    Document* document_ = nullptr;
};

}  // namespace haulmark
