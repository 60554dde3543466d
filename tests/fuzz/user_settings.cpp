// The per-user settings file: loaded as the program loads it, read, one
// value and the proxy changed, saved, and loaded again.
#include "FuzzSupport.h"
#include "SettingsFile.h"
#include "config/Folders.h"
#include "config/UserSettingsStore.h"

using namespace haulmark;

namespace {

constexpr const char* kProductKey = "0A1B2C3D";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path =
        fuzz::PutSettingsFile(kLocalAppDataFolder, UserSettingsStore::kFileName, fuzz::Bytes(data, size));
    const bool survives = fuzz::DeclarationsSurviveSaving(path);

    const ProxySettings proxy{"proxy.example", "3128", "user name", "pass\"word<&>"};
    bool saved = false;
    {
        UserSettingsStore store;
        store.GetStatus(kProductKey);
        store.GetDir(kProductKey);
        store.GetTmp(kProductKey);
        store.GetCompleted(kProductKey);
        ProxySettings read;
        store.LoadProxySettings(read);
        store.SetStatus(kProductKey, kStatusInProgress);
        store.SetDir(kProductKey, "/home/buyer/Downloads");
        store.StoreProxySettings(proxy);
        saved = store.Save();
    }
    if (!saved || !survives)
        return 0;
    // What was saved loads, and holds the values set.
    UserSettingsStore again;
    FUZZ_CHECK(again.IsLoaded());
    FUZZ_CHECK(again.GetStatus(kProductKey) == kStatusInProgress);
    FUZZ_CHECK(again.GetDir(kProductKey) == "/home/buyer/Downloads");
    ProxySettings read;
    FUZZ_CHECK(again.LoadProxySettings(read));
    FUZZ_CHECK(read.server == proxy.server && read.port == proxy.port && read.user == proxy.user &&
               read.password == proxy.password);
    return 0;
}
