/*
 * Fills a settings store through one fixed sequence of setter calls, the sequence whose saved
 * output is the golden file. Any change in calls, order or values changes that expected output.
 */
#pragma once

#include "config/UserSettingsStore.h"

namespace haulmark::test {

// The settings whose saved file is the golden "user-settings-new.xml", on
// every target.
inline void FillGoldenUserSettings(UserSettingsStore& store)
{
    store.SetStatus("0A1B2C3D", kStatusNotStarted);
    store.SetDir("0A1B2C3D", "/home/buyer/Downloads/Setup Tool.exe");
    store.SetTmp("0A1B2C3D", "/home/buyer/Downloads/Setup Tool.QZR");
    // The URL holds & and double quotes, which the saved XML has to escape.
    store.SetURL("0A1B2C3D", "https://cdn.example/p?a=1&b=\"2\"");
    store.SetCompleted("0A1B2C3D", "42");
    // The status of the same key is set a second time, after its other fields.
    store.SetStatus("0A1B2C3D", kStatusInProgress);
    store.SetStatus("11111111", kStatusComplete);
    store.SetDLM("11111111", "/home/buyer/Downloads/haulmark.exe");
    store.StoreProxySettings({"proxy.local", "3128", "buyer", ""});
}

}  // namespace haulmark::test
