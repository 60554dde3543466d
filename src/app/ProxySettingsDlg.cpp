/*
 * Loads the stored proxy, lets the front end edit it and, when confirmed, copies it into the
 * public fields and stores or clears it in the user settings.
 */
#include "app/ProxySettingsDlg.h"

#include "config/UserSettingsStore.h"

namespace haulmark {

namespace {

ProxyDialogData StoredProxy()
{
    ProxySettings stored;
    UserSettingsStore().LoadProxySettings(stored);
    ProxyDialogData data;
    // An empty stored server means no proxy, so the checkbox starts cleared.
    data.useProxy = !stored.server.empty();
    data.host = stored.server;
    data.port = stored.port;
    data.user = stored.user;
    data.password = stored.password;
    data.text = ProxySettingsDlg::kText;
    return data;
}

// The front end refuses longer texts; anything longer that gets here anyway
// is not stored.
bool WithinLimits(const ProxyDialogData& data)
{
    return data.host.size() <= ProxyDialogData::kMaxHost && data.port.size() <= ProxyDialogData::kMaxPort &&
           data.user.size() <= ProxyDialogData::kMaxUser && data.password.size() <= ProxyDialogData::kMaxPassword;
}

}  // namespace

int ProxySettingsDlg::DoModal(FrontEnd& fe)
{
    ProxyDialogData data = StoredProxy();
    // A cancel or an over-long field returns before any field or setting changes.
    if (!fe.ShowProxyDialog(data) || !WithinLimits(data))
        return Answer::Cancel;
    useProxy = data.useProxy;
    host = data.host;
    port = data.port;
    user = data.user;
    password = data.password;

    UserSettingsStore settings;
    // Chosen() reads the fields just assigned, so they must be set first.
    if (useProxy)
        settings.StoreProxySettings(Chosen());  // the store enciphers the password
    else
        settings.ClearProxySettings();
    settings.Save();
    return Answer::Ok;
}

}  // namespace haulmark
