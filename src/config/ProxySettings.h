#pragma once

#include <string>

namespace haulmark {

// The user's HTTP proxy: four texts, plain in memory. An empty server means
// that no proxy is used.
struct ProxySettings {
    std::string server;
    std::string port;
    std::string user;
    std::string password;

    bool Enabled() const { return !server.empty(); }
};

}  // namespace haulmark
