#pragma once

#include <map>
#include <string>

namespace haulmark::test {

// The purchase the tests' stamped copies carry and their servers expect.
constexpr const char* kProductKey = "0A1B2C3D";
constexpr const char* kDownloadId = "9c3a8e11-5b2f-4c6d-8e7a-1f2b3c4d5e6f";
constexpr const char* kOfferId = "2b7e1516-28ae-4d2a-abf7-158809cf4f3c";

// The configuration blocks of a complete purchase of productName; block 22,
// the transaction server, is left to the test that starts one.
std::map<int, std::string> PurchaseConfiguration(const std::string& productName);
// The blocks as the document haulmark-stamp writes into a copy.
std::string ConfigDocument(const std::map<int, std::string>& blocks);

}  // namespace haulmark::test
