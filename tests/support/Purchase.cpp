/*
 * Builds purchase fixtures for tests: a fixed map of numbered configuration blocks, and a
 * serializer that writes any block map as a ResourceData document, one Resource element per block
 * in ascending ID order, each value in CDATA.
 */
#include "support/Purchase.h"

namespace haulmark::test {

std::map<int, std::string> PurchaseConfiguration(const std::string& productName)
{
    return {
        {1, productName},
        {3, "SN-1"},
        {6, kProductKey},
        {7, "<License />"},
        {8, std::string(714, 'Q') + "=="},
        {9, "1,234,567"},
        {11, "Setup.exe"},
        {13, " "},
        {16, "6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21"},
        {17, kOfferId},
        {21, kDownloadId},
        {26, "help@retail.example"},
        {27, "+1 555 0100"},
        {28, "Retail & Sons"},
    };
}

std::string ConfigDocument(const std::map<int, std::string>& blocks)
{
    std::string xml = "<ResourceData>";
    for (const auto& [id, value] : blocks) {
        // A "]]>" in the value ends one CDATA section and starts the next.
        std::string cdata;
        // Example: "a]]>b" gives "a]]" plus "]]><![CDATA[" and then ">b", so the first section
        // closes after "]]" and the next starts with ">". Because at may equal the size, an empty
        // value still passes once and adds nothing.
        for (size_t at = 0, end; at <= value.size(); at = end + 2) {
            end = value.find("]]>", at);
            if (end == std::string::npos) {
                cdata += value.substr(at);
                break;
            }
            cdata += value.substr(at, end + 2 - at) + "]]><![CDATA[";
        }
        xml += "<Resource ID=\"" + std::to_string(id) + "\"><![CDATA[" + cdata + "]]></Resource>";
    }
    return xml + "</ResourceData>";
}

}  // namespace haulmark::test
