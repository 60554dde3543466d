#pragma once

#include <string>

#include "app/FrontEnd.h"
#include "config/ProxySettings.h"

namespace haulmark {

// The proxy settings dialog: shows the stored proxy and stores what the user
// confirms with Re-try.
class ProxySettingsDlg {
public:
    // Two blanks after "Re-try.".
    static constexpr const char* kText =
        "Please check your internet connection and click Re-try.  If you are behind a proxy server, you may need "
        "to configure your proxy settings.";

    // Answer::Ok after Re-try (the values stored), Answer::Cancel otherwise.
    int DoModal(FrontEnd& fe);

    // What was entered (after Ok).
    bool useProxy = false;
    std::string host, port, user, password;

    // The proxy an exchange uses after Ok: none when the box was cleared.
    ProxySettings Chosen() const { return useProxy ? ProxySettings{host, port, user, password} : ProxySettings(); }
};

}  // namespace haulmark
