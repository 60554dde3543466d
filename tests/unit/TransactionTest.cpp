/*
 * Checks the transaction layer against fixed texts: the digest and seal helpers, the envelope, the
 * URL and header rules, and the download-URL request and reply. TxnDigest gives a Base64 digest of
 * a text. TxnSeal and TxnUnseal turn a text into Base64 sealed content and back, taking that
 * digest as second argument. BuildEnvelope wraps the sealed content and the digest with a
 * handshake id, and OpenAnswer gives back the payload only when every part checks out.
 * DownloadUrlReply reads a signed answer payload and stays empty when its signature does not hold.
 */
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>

#include "platform/Locale.h"
#include "server/DownloadUrlTransaction.h"
#include "server/TxnCrypto.h"

namespace haulmark {
namespace {

// Vectors computed apart from this code: SHA-1 and Base64 from Python's
// standard library, RC4 from its textbook definition.
TEST(TxnCrypto, DigestAndSealOfKnownTexts)
{
    // Sealing keeps the length: the third text has 26 characters and seals to 36 Base64
    // characters, which is 26 bytes, and the empty text seals to "".
    const struct {
        const char* text;
        const char* digest;
        const char* sealed;
    } cases[] = {
        {"abc", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", "iTb/"},
        {"", "2jmj7l5rSw0yVb/vlWAYkK/YBwk=", ""},
        {"<a>hello &amp; welcome</a>", "alnTKWgo7WTefKZTYGKYaoA5G84=", "eWmV8zxoakgkGYvXFqwHssYkV07Wf/mbQRI="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TxnDigest(c.text), c.digest);
        EXPECT_EQ(TxnSeal(c.text, c.digest), c.sealed);
        // Unsealing with the same digest must give back the exact text.
        EXPECT_EQ(TxnUnseal(c.sealed, c.digest), c.text);
    }
}

TEST(TxnCrypto, HandshakeIdIsTickLowBitsThenRandomLowBits)
{
    // The id is the low 16 bits of the tick then the low 16 bits of the random value, in lowercase
    // hex: 0x12345678 gives "5678" and 0xABCDEF01 gives "ef01".
    EXPECT_EQ(FormatHandshakeId(0x12345678u, 0xABCDEF01u), "5678ef01");
    EXPECT_EQ(FormatHandshakeId(0, 0), "00000000");
    // Each generated id must be eight lowercase hex digits.
    const std::regex hex("[0-9a-f]{8}");
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(std::regex_match(MakeHandshakeId(), hex));
}

TEST(TxnEnvelope, PrintedExactlyForAFixedHandshakeId)
{
    // Content and Sig here are the sealed text and digest of the third TxnCrypto case, so the
    // envelope seals and digests the plain payload and carries the id as an attribute of Txn.
    EXPECT_EQ(ServerTransaction::BuildEnvelope("<a>hello &amp; welcome</a>", "0a1b2c3d"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Txn Version=\"1.0\" HandshakeId=\"0a1b2c3d\">"
              "<Content>eWmV8zxoakgkGYvXFqwHssYkV07Wf/mbQRI=</Content>"
              "<Sig>alnTKWgo7WTefKZTYGKYaoA5G84=</Sig></Txn>");
}

TEST(TxnEnvelope, AnswersThatDoNotBelongGiveNothing)
{
    const std::string payload = "<Txn><Content>x</Content></Txn>";
    const std::string good = ServerTransaction::BuildEnvelope(payload, "0a1b2c3d");
    EXPECT_EQ(ServerTransaction::OpenAnswer(good, "0a1b2c3d"), payload);

    const std::string digest = TxnDigest(payload);
    const std::string sealed = TxnSeal(payload, digest);
    auto envelope = [](const std::string& id, const std::string& content, const std::string& sig) {
        return "<Txn Version=\"1.0\" HandshakeId=\"" + id + "\"><Content>" + content + "</Content><Sig>" + sig +
               "</Sig></Txn>";
    };
    const std::string whole = envelope("0a1b2c3d", sealed, digest);
    EXPECT_EQ(ServerTransaction::OpenAnswer(whole, "0a1b2c3d"), payload);
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"another handshake id", envelope("0a1b2c3e", sealed, digest)},
        {"handshake id in other letter case", envelope("0A1B2C3D", sealed, digest)},
        {"no handshake id", "<Txn><Content>" + sealed + "</Content><Sig>" + digest + "</Sig></Txn>"},
        {"signature altered", envelope("0a1b2c3d", sealed, "A" + digest.substr(1))},
        {"empty signature", envelope("0a1b2c3d", sealed, "")},
        {"short signature", envelope("0a1b2c3d", sealed, "qZk")},
        {"content that does not decode", envelope("0a1b2c3d", "!!!*", digest)},
        {"no content", "<Txn HandshakeId=\"0a1b2c3d\"><Sig>" + digest + "</Sig></Txn>"},
        {"root not Txn", "<Answer Version=\"1.0\" HandshakeId=\"0a1b2c3d\"><Content>" + sealed + "</Content><Sig>" +
                             digest + "</Sig></Answer>"},
        {"cut off before its end tag", whole.substr(0, whole.size() - std::strlen("</Txn>"))},
        {"not XML", "<html><body>500 Internal Server Error"},
        {"empty", ""},
    };
    // Each broken answer gives the empty string, the same as an empty answer does: the id must
    // match exactly, letter case included, the Sig must be the full digest, Content must decode,
    // the root must be Txn, and the document must be complete.
    for (const auto& c : cases)
        EXPECT_EQ(ServerTransaction::OpenAnswer(c.answer, "0a1b2c3d"), "") << c.name;
}

TEST(TxnUrl, NeedsASlashAfterTheHost)
{
    // A scheme and a slash after the host are both needed; a query after the path is allowed.
    const struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://txn.example/webclient.aspx", true}, {"https://txn.example/", true},
        {"https://txn.example", false},               {"txn.example/webclient.aspx", false},
        {"", false},                                  {"http://h/p?a=1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTransactionUrl(c.url), c.ok) << c.url;
}

TEST(TxnHeaders, ContentTypeAndLanguageAsOneEntry)
{
    const struct {
        const char* lcAll;
        const char* lang;
        // LC_ALL wins over LANG; "C", "POSIX", no locale and "en" with no region all give en-US;
        // codeset and modifier are dropped and '_' becomes '-'.
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8", nullptr, "de-DE"}, {nullptr, "fr_CA", "fr-CA"},       {"C", "de_DE", "en-US"},
        {nullptr, "POSIX", "en-US"},       {nullptr, nullptr, "en-US"},       {nullptr, "en", "en-US"},
        {nullptr, "pt_BR.ISO-8859-1@x", "pt-BR"},
    };
    // The values are copied into strings because the pointer getenv returns may not survive a
    // later setenv.
    const char* saved[3];
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string keep[3];
    for (int i = 0; i < 3; ++i) {
        saved[i] = std::getenv(names[i]);
        keep[i] = saved[i] ? saved[i] : "";
    }
    for (const auto& c : cases) {
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        // Cleared each round, so only LC_ALL and LANG shape the answer.
        unsetenv("LC_MESSAGES");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_EQ(UserLocaleName(), c.expected) << (c.lcAll ? c.lcAll : "") << "/" << (c.lang ? c.lang : "");
    }
    for (int i = 0; i < 3; ++i)
        saved[i] ? setenv(names[i], keep[i].c_str(), 1) : unsetenv(names[i]);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Both headers come as one string joined by CRLF, with no trailing CRLF; the language comes
    // from the locale just set.
    EXPECT_EQ(TxnHttpClient().RequestHeaders(), "Content-Type: text/xml\r\nAccept-Language: de-DE");
    saved[0] ? setenv("LC_ALL", keep[0].c_str(), 1) : unsetenv("LC_ALL");
}

TEST(DownloadUrlRequest, PrintedExactlyWithAndWithoutBrand)
{
    DownloadUrlTransaction request;
    request.SetVersionAndDownloadId("1.0", "9c3a8e11-5b2f-4c6d-8e7a-1f2b3c4d5e6f");
    request.SetOfferId("2b7e1516-28ae-4d2a-abf7-158809cf4f3c");
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><!-- Download URL Request Template --><Txn Version=\"1.0\">"
        "<Content><DownloadUrlRequest Version=\"1.0\" DownloadId=\"9c3a8e11-5b2f-4c6d-8e7a-1f2b3c4d5e6f\" "
        "OfferId=\"2b7e1516-28ae-4d2a-abf7-158809cf4f3c\"";
    // The request is printed plain inside Content, not sealed, and carries no HandshakeId. Adding
    // the brand changes the Sig, because the digest covers the content.
    EXPECT_EQ(request.BuildRequest(), head + " /></Content><Sig>1B1/5vsuVJ+IOe2O12Qur67FbbM=</Sig></Txn>");
    request.SetBrandId("7d1e2f3a-4b5c-4d6e-8f9a-0b1c2d3e4f5a");
    EXPECT_EQ(request.BuildRequest(), head + " BrandId=\"7d1e2f3a-4b5c-4d6e-8f9a-0b1c2d3e4f5a\" />"
                                             "</Content><Sig>spI5sKP0OhRfQIZR87wUS4b46FY=</Sig></Txn>");
}

TEST(DownloadUrlRequest, MissingIdsSendNothing)
{
    DownloadUrlTransaction request;
    // Nothing is expected to answer on port 1 of the loopback address, so NothingToSend shows the
    // missing ids are caught before any sending.
    request.SetServerUrl("http://127.0.0.1:1/webclient.aspx");
    std::string answer = "untouched";
    request.SetOfferId("offer");
    EXPECT_EQ(request.Execute(answer), TxnResult::NothingToSend);
    request.SetVersionAndDownloadId("1.0", "download");
    request.SetOfferId("");
    EXPECT_EQ(request.Execute(answer), TxnResult::NothingToSend);
    // An early return leaves the caller's answer as it was.
    EXPECT_EQ(answer, "untouched");
}

// A signed answer payload around the given response children.
std::string SignedAnswer(const std::string& response)
{
    // The digest covers the whole Content element, its tags included.
    const std::string content = "<Content><DownloadUrlResponse>" + response + "</DownloadUrlResponse></Content>";
    return "<Txn>" + content + "<Sig>" + TxnDigest(content) + "</Sig></Txn>";
}

TEST(DownloadUrlReply, ReadsLocationResourcesAndError)
{
    const DownloadUrlReply reply(SignedAnswer(
        "<Location URL=\"https://cdn.example/Setup.exe\" />"
        "<Resource Type=\"Banner\" URL=\"https://cdn.example/b1.bmp\" />"
        "<Resource Type=\"Watermark\" URL=\"https://cdn.example/w.bmp\" />"
        "<Resource Type=\"Banner\" URL=\"https://cdn.example/b2.bmp\" />"
        "<Resource Type=\"Other\" URL=\"https://cdn.example/x\" />"
        "<Error ID=\"39\">withdrawn</Error>"));
    ASSERT_FALSE(reply.IsEmpty());
    EXPECT_EQ(reply.LocationUrl(), "https://cdn.example/Setup.exe");
    // When a type appears twice, the later Resource wins (b2); an unknown type is ignored.
    EXPECT_EQ(reply.BannerUrl(), "https://cdn.example/b2.bmp");
    EXPECT_EQ(reply.WatermarkUrl(), "https://cdn.example/w.bmp");
    int id = 0;
    EXPECT_EQ(reply.Error(id), "withdrawn");
    EXPECT_EQ(id, 39);
}

TEST(DownloadUrlReply, LocationWithoutUrlAndNoError)
{
    const DownloadUrlReply reply(SignedAnswer("<Location />"));
    EXPECT_FALSE(reply.IsEmpty());
    EXPECT_EQ(reply.LocationUrl(), "");
    int id = 7;
    EXPECT_EQ(reply.Error(id), "");
    // A Location without a URL still makes the reply non-empty. With no Error element the text is
    // empty and the id is left unchanged.
    EXPECT_EQ(id, 7);
}

TEST(DownloadUrlReply, UnsignedOrBrokenAnswersAreEmpty)
{
    const std::string content = "<Content><DownloadUrlResponse><Location URL=\"u\" /></DownloadUrlResponse></Content>";
    // In turn: empty, no Sig, empty Sig, the digest of slightly different content, a root other
    // than Txn, no closing Txn tag, and not XML.
    for (const std::string& payload : {std::string(""), "<Txn>" + content + "</Txn>",
                                       "<Txn>" + content + "<Sig></Sig></Txn>",
                                       "<Txn>" + content + "<Sig>" + TxnDigest(content + " ") + "</Sig></Txn>",
                                       "<Reply>" + content + "<Sig>" + TxnDigest(content) + "</Sig></Reply>",
                                       "<Txn>" + content + "<Sig>" + TxnDigest(content) + "</Sig>",
                                       std::string("not xml")}) {
        const DownloadUrlReply reply(payload);
        EXPECT_TRUE(reply.IsEmpty()) << payload;
        // An empty reply also gives an empty location.
        EXPECT_EQ(reply.LocationUrl(), "");
    }
}

}  // namespace
}  // namespace haulmark
