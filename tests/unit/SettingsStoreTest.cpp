/*
 * Linux tests for the two settings stores and the proxy password cipher. SharedSettingsStore keeps
 * the host and values per offer and per product in one XML file under the folder named by
 * HAULMARK_COMMON_APPDATA. UserSettingsStore keeps download state per product and proxy settings
 * in a file under XDG_DATA_HOME. Each fixture points its variable at a fresh TempDir in SetUp. A
 * store reads its file when built, so a store built after Save sees what was saved. Outputs are
 * checked against golden files, and the tests cover modes, damaged input, byte-for-byte round
 * trips and the cipher against an OpenSSL reference.
 */
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "config/ProxyCredentials.h"
#include "config/SharedSettingsStore.h"
#include "config/UserSettingsStore.h"
#include "payload/Base64.h"
#include "support/TempDir.h"
#include "GoldenUserSettings.h"
#include "OtherUser.h"

#ifndef HAULMARK_TEST_DATA_DIR
#error "HAULMARK_TEST_DATA_DIR must name tests/data"
#endif

namespace haulmark {
namespace {

using test::ModeOf;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Comparing whole files against the golden copies fixes the exact layout, indentation and
// attribute order.
std::string Golden(const std::string& name) { return ReadFileBytes(std::string(HAULMARK_TEST_DATA_DIR) + "/golden/" + name); }

// Skips names starting with a dot, so "." and ".." do not count when checking that only the
// settings file is left. A folder that cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Each test gets a common application-data folder of its own.
class SharedSettingsTest : public testing::Test {
protected:
    // Overwritten (third argument 1) before any store is built, so each test writes only into its
    // own TempDir.
    void SetUp() override { setenv("HAULMARK_COMMON_APPDATA", common_.path().c_str(), 1); }
    std::string SharedFile() const { return common_.File("Kestrova/Shared_Settings.xml"); }
    void PutSharedFile(const std::string& text)
    {
        // Makes the settings folder by hand so a prepared file can be planted before the store
        // exists.
        mkdir(common_.File("Kestrova").c_str(), 0777);
        WriteFileBytes(SharedFile(), text);
    }

    TempDir common_;
};

const std::string kPublisher = "6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21";
const std::string kOffer = "2b7e1516-28ae-4d2a-abf7-158809cf4f3c";

TEST_F(SharedSettingsTest, NewFileIsWrittenInTheExpectedLayoutOpenToEveryone)
{
    SharedSettingsStore store;
    EXPECT_FALSE(store.IsLoaded());
    EXPECT_EQ(store.GetHost(), "");
    // Setting a value twice keeps only the later one: the golden file must show the second host
    // and offer.
    store.SetHost("https://old.example/");
    store.SetHost("https://txn.example/service/txn.aspx");
    store.SetOffer(kPublisher, "0A1B2C3D", "an older offer");
    store.SetOffer(kPublisher, "0A1B2C3D", kOffer);
    // An empty brand and a retailer holding '&' go through the same path, and the golden file
    // fixes how both are written.
    store.SetBrand(kPublisher, "0A1B2C3D", "");
    store.SetSupportRetailer(kPublisher, "0A1B2C3D", "Retail & Sons");
    store.SetSupportPhone(kPublisher, "0A1B2C3D", "+1 555 0100");
    store.SetSupportEmai(kPublisher, "0A1B2C3D", "help@retail.example");
    store.SetOffer(kPublisher, "99999999", "second-offer");
    store.SetWatermark(kOffer, "/c/Kestrova/Resource/o/mark.bmp");
    store.SetBanner(kOffer, "/c/Kestrova/Resource/o/banner.bmp");
    ASSERT_TRUE(store.Save());

    EXPECT_EQ(ReadFileBytes(SharedFile()), Golden("shared-settings-new.xml"));
    // The folder gets full access plus the sticky bit (01777), so every user can create files but
    // not remove others' files. The file itself is readable and writable by all.
    EXPECT_EQ(ModeOf(common_.File("Kestrova")), 01777u);
    EXPECT_EQ(ModeOf(SharedFile()) & 0666, 0666u);
    // Only the settings file remains, so no leftover file from saving stays in the folder.
    EXPECT_EQ(FolderEntries(common_.File("Kestrova")), std::vector<std::string>{"Shared_Settings.xml"});

    SharedSettingsStore reread;
    // A fresh store loads the file when built, with no further call.
    EXPECT_TRUE(reread.IsLoaded());
    EXPECT_EQ(reread.GetHost(), "https://txn.example/service/txn.aspx");
}

TEST_F(SharedSettingsTest, ForeignRootIsExtendedAndEmptyHostReplacesTheOldOne)
{
    // The root is not the store's own, yet the store finds the Host inside it and keeps the root's
    // attribute and the unknown Note child.
    PutSharedFile("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Other keep=\"yes\">\n    <Note>kept</Note>\n"
                  "    <Host Name=\"https://another.copy/\" />\n</Other>\n");
    SharedSettingsStore store;
    ASSERT_TRUE(store.IsLoaded());
    EXPECT_EQ(store.GetHost(), "https://another.copy/");
    store.ClearHost();
    store.SetBanner("o1", "/b1");
    store.SetBanner("o2", "/b2");
    // The golden file fixes how the cleared host and the two new banners sit under the kept
    // foreign root.
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFileBytes(SharedFile()), Golden("shared-settings-foreign-root.xml"));
}

TEST_F(SharedSettingsTest, UnparsableFileIsReplacedByTheFirstSetter)
{
    // Truncated XML: the store starts empty instead of keeping partial content.
    PutSharedFile("<Settings><Host Name=\"x\"");
    SharedSettingsStore store;
    EXPECT_FALSE(store.IsLoaded());
    store.SetHost("https://h/");
    ASSERT_TRUE(store.Save());
    // Nothing of the broken file survives: the output is a fresh declaration, root and host,
    // indented by four spaces and ending in a newline.
    EXPECT_EQ(ReadFileBytes(SharedFile()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Settings>\n    <Host Name=\"https://h/\" />\n</Settings>\n");
}

TEST_F(SharedSettingsTest, NothingToSaveOrNowhereToSaveFails)
{
    SharedSettingsStore empty;
    // A store with nothing set refuses to save and creates no folder.
    EXPECT_FALSE(empty.Save());
    EXPECT_FALSE(test::PathExists(common_.File("Kestrova")));

    // A plain file where the settings folder must go makes the folder impossible to create, so
    // Save reports false.
    WriteFileBytes(common_.File("Kestrova"), "a file where the folder should be");
    SharedSettingsStore blocked;
    blocked.SetHost("https://h/");
    EXPECT_FALSE(blocked.Save());
}

// Values as the program may hold them: every byte but zero, in order and
// each alone (where it ends the value, just before the closing quote), text
// typed in Latin-1, and text that reads like markup.
std::vector<std::string> ValuesOfEveryByte()
{
    std::string everyByte;
    for (int byte = 1; byte <= 0xFF; ++byte)
        everyByte += char(byte);
    // Bytes such as 0xE9 are not valid UTF-8 on their own, so they show that values are kept as
    // raw bytes. The entity-like text must come back literal, not decoded.
    std::vector<std::string> values = {everyByte, "Jos\xE9 M\xFCller", "Stra\xDF" "e 5, K\xF6ln \xA9",
                                       "&#x263A; &amp; &#233; <b>", "  spaces  \t"};
    for (int byte = 1; byte <= 0xFF; ++byte)
        values.push_back(std::string(1, char(byte)));
    return values;
}

TEST_F(SharedSettingsTest, EveryValueSavesAndLoadsBackByteForByte)
{
    const std::vector<std::string> values = ValuesOfEveryByte();
    // Three hosts: all bytes, a Latin-1 byte inside a word, and 0xC3, a UTF-8 lead byte with
    // nothing after it.
    for (const std::string& host : {values[0], std::string("Jos\xE9"), std::string("\xC3")}) {
        SCOPED_TRACE(testing::PrintToString(host));
        SharedSettingsStore store;
        store.SetHost(host);
        for (const std::string& value : values) {
            // Each value is also used as the publisher and product keys, so it must work in the
            // attributes that identify an element, not only as stored text.
            store.SetSupportRetailer(value, value, value);
            store.SetBanner(value, value);
        }
        ASSERT_TRUE(store.Save());
        const std::string saved = ReadFileBytes(SharedFile());
        SharedSettingsStore reread;
        ASSERT_TRUE(reread.IsLoaded());
        EXPECT_EQ(reread.GetHost(), host);
        // Saved again unchanged, the loaded values are written as they were.
        ASSERT_TRUE(reread.Save());
        EXPECT_EQ(ReadFileBytes(SharedFile()), saved);
    }
}

TEST_F(SharedSettingsTest, SharedFolderIsOpenToEveryUserWhateverTheUmask)
{
    // Two missing levels below the TempDir, so Save must make "not", "not/yet" and the settings
    // folder itself.
    setenv("HAULMARK_COMMON_APPDATA", common_.File("not/yet").c_str(), 1);
    // Umask 077 would strip group and other bits, yet the shared folder and file must still come
    // out open to all, so their modes cannot come from the umask alone.
    const test::ScopedUmask mask(077);
    SharedSettingsStore store;
    store.SetHost("https://h/");
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ModeOf(common_.File("not")), 0700u);  // made as the user makes folders
    EXPECT_EQ(ModeOf(common_.File("not/yet/Kestrova")), 01777u);
    EXPECT_EQ(ModeOf(common_.File("not/yet/Kestrova/Shared_Settings.xml")), 0666u);
}

// Each test gets a local application-data folder of its own.
class UserSettingsTest : public testing::Test {
protected:
    // The user store is expected to find its folder under XDG_DATA_HOME.
    void SetUp() override { setenv("XDG_DATA_HOME", local_.path().c_str(), 1); }
    std::string UserFile() const { return local_.File("Kestrova/UserSettings.xml"); }
    void PutUserFile(const std::string& text)
    {
        // The folder is made before any store is built, so the prepared file is there to load.
        mkdir(local_.File("Kestrova").c_str(), 0700);
        WriteFileBytes(UserFile(), text);
    }

    TempDir local_;
};

TEST_F(UserSettingsTest, NewFileIsWrittenInTheExpectedLayoutForTheUserAlone)
{
    UserSettingsStore store;
    EXPECT_FALSE(store.IsLoaded());
    // The path is known before anything is saved: the XDG_DATA_HOME folder plus the settings
    // folder and file name.
    EXPECT_EQ(store.Path(), UserFile());
    test::FillGoldenUserSettings(store);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFileBytes(UserFile()), Golden("user-settings-new.xml"));
    // Mode 0600 means only the owner can read or write, unlike the shared file.
    EXPECT_EQ(ModeOf(UserFile()), 0600u);
    EXPECT_EQ(FolderEntries(local_.File("Kestrova")), std::vector<std::string>{"UserSettings.xml"});

    UserSettingsStore reread;
    ASSERT_TRUE(reread.IsLoaded());
    EXPECT_EQ(reread.GetStatus("0A1B2C3D"), "InProgress");
    EXPECT_EQ(reread.GetDir("0A1B2C3D"), "/home/buyer/Downloads/Setup Tool.exe");
    EXPECT_EQ(reread.GetTmp("0A1B2C3D"), "/home/buyer/Downloads/Setup Tool.QZR");
    EXPECT_EQ(reread.GetCompleted("0A1B2C3D"), "42");
    // Unknown products read as empty strings, not as an error.
    EXPECT_EQ(reread.GetTmp("11111111"), "");
    EXPECT_EQ(reread.GetStatus("33333333"), "");
}

TEST_F(UserSettingsTest, ForeignRootAndDuplicateProductsAreUsedAsFound)
{
    // Two PRODUCT elements share one ID: the first has a Status but no Dir plus an unknown Other
    // child, and the second has both.
    PutUserFile("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Prefs version=\"2\">\n"
                "    <PRODUCT ID=\"0A1B2C3D\">\n        <DOWNLOAD Status=\"Complete\" />\n        <Other />\n"
                "    </PRODUCT>\n    <PRODUCT ID=\"0A1B2C3D\">\n"
                "        <DOWNLOAD Status=\"Complete\" Dir=\"/second\" />\n    </PRODUCT>\n</Prefs>\n");
    UserSettingsStore store;
    ASSERT_TRUE(store.IsLoaded());
    EXPECT_EQ(store.GetStatus("0A1B2C3D"), "Complete");
    EXPECT_EQ(store.GetDir("0A1B2C3D"), "");  // only the first product counts
    store.SetStatus("0A1B2C3D", kStatusInProgress);
    store.SetDir("0A1B2C3D", "/first");
    store.SetTmp("22222222", "/t.QZR");
    store.ClearProxySettings();
    ASSERT_TRUE(store.Save());
    // The golden file fixes where the changes to the first product and the new product 22222222
    // go, and what ClearProxySettings leaves.
    EXPECT_EQ(ReadFileBytes(UserFile()), Golden("user-settings-foreign-root.xml"));
}

TEST_F(UserSettingsTest, MissingDownloadElementIsCreatedWithOtherValuesAbsent)
{
    // The product has no DOWNLOAD child, so setting one value creates it and leaves the other
    // values absent, which read as empty.
    PutUserFile("<USER_SETTINGS><PRODUCT ID=\"0A1B2C3D\" /></USER_SETTINGS>");
    UserSettingsStore store;
    store.SetStatus("0A1B2C3D", kStatusInProgress);
    EXPECT_EQ(store.GetStatus("0A1B2C3D"), "InProgress");
    EXPECT_EQ(store.GetDir("0A1B2C3D"), "");
    EXPECT_EQ(store.GetCompleted("0A1B2C3D"), "");
}

TEST_F(UserSettingsTest, UnreadableFilesGiveEmptyValuesAndAreReplacedOnSave)
{
    for (const char* text : {"", "<USER_SETTINGS><PRODUCT ID=\"0A1B2C3D\"><DOWNLOAD Status=\"Complete\"",
                             // Found by fuzzing: what TinyXML understood of it (a declaration it
                             // prints as it took it, then <Pr>) did not read back once saved.
                             "<?xml version=\"</Resour#e>1.0\" encoding=&#xO88-<DOWNLOAD<ER_SETTIN&quot;ODUCT "
                             "&lt;IVVV!VVVVVVVVVVTF38VV\" ?>\n<Pr]fs v<Txn>V"}) {
        SCOPED_TRACE(text);
        // For each text, the store loads nothing, reads give empty values, and a save replaces the
        // file with one that loads.
        PutUserFile(text);
        UserSettingsStore store;
        EXPECT_FALSE(store.IsLoaded());
        EXPECT_EQ(store.GetStatus("0A1B2C3D"), "");
        // Filled with values that a failed load must leave alone: LoadProxySettings returns false
        // and does not touch its output.
        ProxySettings proxy{"keep", "1", "u", "p"};
        EXPECT_FALSE(store.LoadProxySettings(proxy));
        EXPECT_EQ(proxy.server, "keep");
        store.SetStatus("0A1B2C3D", kStatusInProgress);
        ASSERT_TRUE(store.Save());
        UserSettingsStore reread;
        EXPECT_TRUE(reread.IsLoaded());
        EXPECT_EQ(reread.GetStatus("0A1B2C3D"), "InProgress");
    }
}

// TinyXML prints a declaration as it took it, entities decoded: written back
// as read, this one would no longer parse. The program writes its own.
TEST_F(UserSettingsTest, ADeclarationAsReadIsSavedAsTheProgramsOwn)
{
    PutUserFile("<?xml version=\"1.0&lt;\" encoding=\"&quot;x\" ?>\n<USER_SETTINGS />");
    {
        UserSettingsStore store;
        ASSERT_TRUE(store.IsLoaded());
        store.SetStatus("0A1B2C3D", kStatusInProgress);
        ASSERT_TRUE(store.Save());
    }
    UserSettingsStore reread;
    EXPECT_TRUE(reread.IsLoaded());
    EXPECT_EQ(reread.GetStatus("0A1B2C3D"), "InProgress");
    // rfind from position 0 checks that the file starts with the store's own declaration followed
    // by the same root.
    EXPECT_EQ(ReadFileBytes(reread.Path()).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<USER_SETTINGS>", 0), 0u)
        << ReadFileBytes(reread.Path());
}

TEST_F(UserSettingsTest, NothingToSaveWritesNothing)
{
    UserSettingsStore store;
    EXPECT_FALSE(store.Save());
    EXPECT_FALSE(test::PathExists(local_.File("Kestrova")));
}

TEST_F(UserSettingsTest, SaveCreatesMissingParentFolders)
{
    // Three missing levels below the TempDir, all made by Save.
    setenv("XDG_DATA_HOME", local_.File("not/yet/there").c_str(), 1);
    UserSettingsStore store;
    store.SetStatus("0A1B2C3D", kStatusComplete);
    EXPECT_TRUE(store.Save());
    EXPECT_TRUE(test::PathExists(local_.File("not/yet/there/Kestrova/UserSettings.xml")));
}

TEST_F(UserSettingsTest, FoldersMadeForTheFileFollowTheUmask)
{
    setenv("XDG_DATA_HOME", local_.File("not/yet").c_str(), 1);
    // Unlike the shared folder, every folder the user store makes follows the umask (0700 here),
    // and the file is 0600.
    const test::ScopedUmask mask(077);
    UserSettingsStore store;
    store.SetStatus("0A1B2C3D", kStatusComplete);
    ASSERT_TRUE(store.Save());
    for (const char* folder : {"not", "not/yet", "not/yet/Kestrova"})
        EXPECT_EQ(ModeOf(local_.File(folder)), 0700u) << folder;
    EXPECT_EQ(ModeOf(local_.File("not/yet/Kestrova/UserSettings.xml")), 0600u);
}

TEST_F(UserSettingsTest, FileWithAByteOrderMarkLoads)
{
    // Starts with the UTF-8 byte-order mark EF BB BF, which must not stop the file from parsing.
    PutUserFile("\xEF\xBB\xBF<USER_SETTINGS><PRODUCT ID=\"K\"><DOWNLOAD Status=\"Complete\" /></PRODUCT>"
                "</USER_SETTINGS>");
    UserSettingsStore store;
    EXPECT_TRUE(store.IsLoaded());
    EXPECT_EQ(store.GetStatus("K"), "Complete");
}

TEST_F(UserSettingsTest, ProxySettingsRoundTripWithThePasswordEnciphered)
{
    // A password with '&' and '<' that need escaping, an empty user, which keys the cipher with a
    // fixed phrase, and an empty password.
    const ProxySettings cases[] = {
        {"proxy.local", "3128", "buyer", "s3cret & <more>"},
        {"10.0.0.1", "8080", "", "no user"},
        {"proxy.local", "3128", "buyer", ""},
    };
    for (const ProxySettings& stored : cases) {
        SCOPED_TRACE(stored.password);
        {
            UserSettingsStore store;
            store.StoreProxySettings(stored);
            ASSERT_TRUE(store.Save());
        }
        const std::string file = ReadFileBytes(UserFile());
        if (!stored.password.empty()) {
            // A non-empty password must not appear in the clear. An empty one would always be
            // found at position 0, hence the guard.
            EXPECT_EQ(file.find(stored.password), std::string::npos);
        }
        // The stored attribute is exactly EncipherProxyPassword of user and password, which ties
        // the file format to that cipher.
        EXPECT_NE(file.find("Password=\"" + EncipherProxyPassword(stored.user, stored.password) + "\""),
                  std::string::npos);
        UserSettingsStore store;
        ProxySettings loaded;
        ASSERT_TRUE(store.LoadProxySettings(loaded));
        EXPECT_EQ(loaded.server, stored.server);
        EXPECT_EQ(loaded.port, stored.port);
        EXPECT_EQ(loaded.user, stored.user);
        EXPECT_EQ(loaded.password, stored.password);
    }
}

TEST_F(UserSettingsTest, EveryValueSavesAndLoadsBackByteForByte)
{
    const std::vector<std::string> values = ValuesOfEveryByte();
    {
        UserSettingsStore store;
        for (const std::string& value : values)
            store.SetDir(value, value);
        // Server and password carry every byte. The user name holds a Latin-1 byte, and it also
        // keys the password cipher.
        store.StoreProxySettings({values[0], "3128", "Jos\xE9", values[0]});
        ASSERT_TRUE(store.Save());
    }
    const std::string saved = ReadFileBytes(UserFile());
    UserSettingsStore store;
    ASSERT_TRUE(store.IsLoaded());
    for (const std::string& value : values)
        EXPECT_EQ(store.GetDir(value), value) << testing::PrintToString(value);
    ProxySettings proxy;
    ASSERT_TRUE(store.LoadProxySettings(proxy));
    EXPECT_EQ(proxy.server, values[0]);
    EXPECT_EQ(proxy.user, "Jos\xE9");
    EXPECT_EQ(proxy.password, values[0]);  // deciphers under the very same user name
    // Saved again unchanged, the loaded values are written as they were.
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFileBytes(UserFile()), saved);
}

// RC4 under MD5(phrase followed by the eight salt bytes), then Base64, done
// here with OpenSSL directly.
std::string ReferenceEncipher(const std::string& phrase, const std::string& password)
{
    // RC4 lives in OpenSSL's legacy provider.
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider is loaded explicitly, OpenSSL no longer loads the default provider on its
    // own, so it is loaded here for MD5. Both statics load once per process.
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    EXPECT_TRUE(legacy && standard);
    // Fixed eight-byte salt appended to the phrase before hashing. The comparison tests pass only
    // if the program uses the same salt.
    const unsigned char salt[8] = {'R', 'V', 'K', 'Q', 0, 0, 0, 0};
    unsigned char key[16];
    unsigned int keyLength = 0;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_md5(), nullptr);
    EVP_DigestUpdate(md, phrase.data(), phrase.size());
    EVP_DigestUpdate(md, salt, sizeof salt);
    // MD5 gives a 16-byte digest, which becomes the RC4 key. RC4 takes no IV.
    EVP_DigestFinal_ex(md, key, &keyLength);
    EVP_MD_CTX_free(md);
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(cipher, EVP_rc4(), nullptr, key, nullptr);
    // RC4 is a stream cipher, so the output is as long as the input and no final call adds bytes.
    std::string out(password.size(), '\0');
    int produced = 0;
    EVP_EncryptUpdate(cipher, reinterpret_cast<unsigned char*>(out.data()), &produced,
                      reinterpret_cast<const unsigned char*>(password.data()), int(password.size()));
    EVP_CIPHER_CTX_free(cipher);
    // Base64 of the raw cipher bytes is the text that goes into the Password attribute.
    return Base64Encode(out);
}

TEST(ProxyPassword, IsRc4UnderTheUserNameKeyThenBase64)
{
    EXPECT_EQ(EncipherProxyPassword("buyer", "s3cret"), ReferenceEncipher("buyer", "s3cret"));
    // With an empty user name, a fixed phrase is used as the key instead.
    EXPECT_EQ(EncipherProxyPassword("", "s3cret"), ReferenceEncipher("marblefinch", "s3cret"));
}

TEST(ProxyPassword, DeciphersOnlyUnderTheSameUserName)
{
    const std::string stored = EncipherProxyPassword("", "s3cret");
    EXPECT_EQ(DecipherProxyPassword("", stored), "s3cret");
    // The wrong user gives a different key, so deciphering yields other bytes rather than an
    // error.
    EXPECT_NE(DecipherProxyPassword("someone", stored), "s3cret");
    EXPECT_NE(EncipherProxyPassword("alice", "s3cret"), EncipherProxyPassword("bob", "s3cret"));
    // Empty stored text deciphers to empty under any user.
    EXPECT_EQ(DecipherProxyPassword("anyone", ""), "");
}

}  // namespace
}  // namespace haulmark
