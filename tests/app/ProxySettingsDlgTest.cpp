/*
 * Drives ProxySettingsDlg::DoModal through a ScriptedFrontEnd that plays back queued answers to
 * the proxy dialog and records each dialog it shows. Values go to and from the settings file
 * through UserSettingsStore, using the Store and Stored helpers, so the checks read what a new
 * store loads rather than what the dialog holds. A queued nullopt makes DoModal return
 * Answer::Cancel. A queued ProxyDialogData supplies the entered values and whether the box is
 * ticked. The fixture's OwnUserSettings gives the settings file path that the tests inspect.
 */
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/ProxySettingsDlg.h"
#include "config/ProxyCredentials.h"
#include "config/UserSettingsStore.h"
#include "support/ScriptedFrontEnd.h"

namespace haulmark {
namespace {

using test::OwnUserSettings;
using test::PathExists;
using test::ReadFileBytes;
using test::ScriptedFrontEnd;

// Loads through a new store, so only what was saved and loaded back is compared.
ProxySettings Stored()
{
    ProxySettings settings;
    UserSettingsStore().LoadProxySettings(settings);
    return settings;
}

// ASSERT_TRUE in a void helper ends only this helper on a failed save, not the calling test; gtest
// still records the failure.
void Store(const ProxySettings& settings)
{
    UserSettingsStore store;
    store.StoreProxySettings(settings);
    ASSERT_TRUE(store.Save());
}

ProxyDialogData Entered(bool useProxy, const std::string& host, const std::string& port, const std::string& user,
                        const std::string& password)
{
    ProxyDialogData data;
    data.useProxy = useProxy;
    data.host = host;
    data.port = port;
    data.user = user;
    data.password = password;
    return data;
}

void ExpectStored(const ProxySettings& expected)
{
    const ProxySettings stored = Stored();
    EXPECT_EQ(stored.server, expected.server);
    EXPECT_EQ(stored.port, expected.port);
    EXPECT_EQ(stored.user, expected.user);
    EXPECT_EQ(stored.password, expected.password);
}

// Members are built in declaration order, so settings_ exists before the front end and dialog are
// made and is destroyed after them.
class ProxySettingsDlgTest : public testing::Test {
protected:
    OwnUserSettings settings_;
    ScriptedFrontEnd fe_;
    ProxySettingsDlg dialog_;
};

TEST_F(ProxySettingsDlgTest, TheStoredProxyIsShownTicked)
{
    // A stored server with an empty port, user and password is enough to tick the box.
    Store({"proxy.example", "", "", ""});
    fe_.QueueProxyAnswer(std::nullopt);
    EXPECT_EQ(dialog_.DoModal(fe_), Answer::Cancel);
    const auto shown = fe_.ProxyDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "");
    EXPECT_EQ(shown[0].text,
              "Please check your internet connection and click Re-try.  If you are behind a proxy server, you may "
              "need to configure your proxy settings.");
    EXPECT_TRUE(shown[0].useProxy);
    EXPECT_EQ(shown[0].host, "proxy.example");
    EXPECT_EQ(shown[0].port, "");
    EXPECT_EQ(shown[0].user, "");
    EXPECT_EQ(shown[0].password, "");
}

TEST_F(ProxySettingsDlgTest, WithoutStoredProxyTheBoxIsUnticked)
{
    fe_.QueueProxyAnswer(std::nullopt);
    EXPECT_EQ(dialog_.DoModal(fe_), Answer::Cancel);
    ASSERT_EQ(fe_.ProxyDialogsShown().size(), 1u);
    EXPECT_FALSE(fe_.ProxyDialogsShown()[0].useProxy);
    EXPECT_EQ(fe_.ProxyDialogsShown()[0].host, "");
    // Cancelling with nothing stored writes no settings file.
    EXPECT_FALSE(PathExists(settings_.FilePath()));
}

TEST_F(ProxySettingsDlgTest, CancelLeavesTheStoredValues)
{
    Store({"proxy.example", "3128", "buyer", "s3cret"});
    fe_.QueueProxyAnswer(std::nullopt);
    EXPECT_EQ(dialog_.DoModal(fe_), Answer::Cancel);
    ExpectStored({"proxy.example", "3128", "buyer", "s3cret"});
}

TEST_F(ProxySettingsDlgTest, UntickingErasesTheStoredValues)
{
    Store({"proxy.example", "3128", "buyer", "s3cret"});
    // Unticking while the old values are still entered returns Ok, clears all four stored values
    // and leaves no trace of the host in the file.
    fe_.QueueProxyAnswer(Entered(false, "proxy.example", "3128", "buyer", "s3cret"));
    EXPECT_EQ(dialog_.DoModal(fe_), Answer::Ok);
    EXPECT_FALSE(dialog_.useProxy);
    ExpectStored({"", "", "", ""});
    EXPECT_EQ(ReadFileBytes(settings_.FilePath()).find("proxy.example"), std::string::npos);
}

TEST_F(ProxySettingsDlgTest, EnteredValuesAreStoredWithThePasswordEnciphered)
{
    fe_.QueueProxyAnswer(Entered(true, "proxy.example", "3128", "buyer", "s3cret pass"));
    EXPECT_EQ(dialog_.DoModal(fe_), Answer::Ok);
    EXPECT_TRUE(dialog_.useProxy);
    EXPECT_EQ(dialog_.host, "proxy.example");
    EXPECT_EQ(dialog_.port, "3128");
    EXPECT_EQ(dialog_.user, "buyer");
    EXPECT_EQ(dialog_.password, "s3cret pass");

    const std::string file = ReadFileBytes(settings_.FilePath());
    // The plain password never reaches the file, but the text EncipherProxyPassword makes from the
    // user and password does, and loading gives the plain password back.
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_NE(file.find(EncipherProxyPassword("buyer", "s3cret pass")), std::string::npos);
    ExpectStored({"proxy.example", "3128", "buyer", "s3cret pass"});

    // Shown plain the next time.
    ScriptedFrontEnd again;
    again.QueueProxyAnswer(std::nullopt);
    ProxySettingsDlg().DoModal(again);
    ASSERT_EQ(again.ProxyDialogsShown().size(), 1u);
    EXPECT_EQ(again.ProxyDialogsShown()[0].password, "s3cret pass");
}

TEST_F(ProxySettingsDlgTest, TooLongValuesAreNotStored)
{
    Store({"proxy.example", "3128", "buyer", "s3cret"});
    // Each entry has one field one character over its limit, with the other fields short.
    const ProxyDialogData tooLong[] = {
        Entered(true, std::string(ProxyDialogData::kMaxHost + 1, 'h'), "1", "u", "p"),
        Entered(true, "h", std::string(ProxyDialogData::kMaxPort + 1, '1'), "u", "p"),
        Entered(true, "h", "1", std::string(ProxyDialogData::kMaxUser + 1, 'u'), "p"),
        Entered(true, "h", "1", "u", std::string(ProxyDialogData::kMaxPassword + 1, 'p')),
    };
    // Each case uses a fresh front end and dialog; every over-long field makes DoModal return
    // Cancel and leaves the earlier stored values as they were.
    for (const ProxyDialogData& entered : tooLong) {
        ScriptedFrontEnd fe;
        fe.QueueProxyAnswer(entered);
        EXPECT_EQ(ProxySettingsDlg().DoModal(fe), Answer::Cancel);
        ExpectStored({"proxy.example", "3128", "buyer", "s3cret"});
    }
    // At the limits they are.
    fe_.QueueProxyAnswer(Entered(true, std::string(ProxyDialogData::kMaxHost, 'h'),
                                 std::string(ProxyDialogData::kMaxPort, '1'),
                                 std::string(ProxyDialogData::kMaxUser, 'u'),
                                 std::string(ProxyDialogData::kMaxPassword, 'p')));
    // Every field at exactly its limit is accepted and stored in full.
    EXPECT_EQ(dialog_.DoModal(fe_), Answer::Ok);
    ExpectStored({std::string(ProxyDialogData::kMaxHost, 'h'), std::string(ProxyDialogData::kMaxPort, '1'),
                  std::string(ProxyDialogData::kMaxUser, 'u'), std::string(ProxyDialogData::kMaxPassword, 'p')});
}

}  // namespace
}  // namespace haulmark
