#pragma once

#include <string>

namespace haulmark {

// The pass phrase used when the proxy user name is empty.
constexpr const char* kProxyPassphraseWithoutUser = "marblefinch";

// The proxy password as stored in the user settings file: RC4 under a key
// derived from the user name (mode 1), then Base64. A stored password
// deciphers correctly only under the user name it was stored with.
std::string EncipherProxyPassword(const std::string& userName, const std::string& password);
std::string DecipherProxyPassword(const std::string& userName, const std::string& stored);

}  // namespace haulmark
