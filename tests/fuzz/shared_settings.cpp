// The settings every user shares: loaded as the program loads them, the
// host read, values changed, saved, and loaded again.
#include "FuzzSupport.h"
#include "SettingsFile.h"
#include "config/Folders.h"
#include "config/SharedSettingsStore.h"

using namespace haulmark;

namespace {

constexpr const char* kHost = "https://txn.example/service/txn.aspx";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path =
        fuzz::PutSettingsFile(kCommonAppDataFolder, SharedSettingsStore::kFileName, fuzz::Bytes(data, size));
    const bool survives = fuzz::DeclarationsSurviveSaving(path);

    bool saved = false;
    {
        SharedSettingsStore store;
        store.GetHost();
        store.SetOffer("publisher", "0A1B2C3D", "offer");
        store.SetSupportPhone("publisher", "0A1B2C3D", "+1 555 0100");
        store.SetBanner("offer", "/var/lib/Kestrova/Resource/offer/banner.bmp");
        store.SetHost(kHost);
        saved = store.Save();
    }
    if (!saved || !survives)
        return 0;
    // What was saved loads, and holds the host set.
    SharedSettingsStore again;
    FUZZ_CHECK(again.IsLoaded());
    FUZZ_CHECK(again.GetHost() == kHost);
    return 0;
}
