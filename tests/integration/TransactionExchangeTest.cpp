/*
 * Integration tests send DownloadUrlTransaction requests to a DevServer over HTTPS or HTTP,
 * directly or through proxies, and read the answers with DownloadUrlReply. SetUp builds one
 * scenario document with a Download entry per case, keyed by the download id a test asks for. It
 * also sets CURL_CA_BUNDLE to a test certificate, which TearDown clears. The Ask overloads set
 * version, download id and offer id before Execute; one takes the caller's transaction so its
 * server address, proxy and trace settings persist. Tests then check the Execute result, the reply
 * fields and the server's JSON log lines.
 */
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <gtest/gtest.h>

#include "server/DownloadUrlTransaction.h"
#include "support/Purchase.h"
#include "support/ScopedEnv.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace haulmark::test {
namespace {

// Attributes are inserted raw after the Id, so callers pass either an empty string or complete
// attribute text such as Fault="not-xml".
std::string Download(const std::string& id, const std::string& attributes, const std::string& children)
{
    return "<Download Id=\"" + id + "\" " + attributes + ">" + children + "</Download>";
}

// Error texts as a scenario writes them, and as a client reads them: a
// client's parser condenses runs of blanks, so the server must sign what the
// client will print again.
const struct {
    // Error body as placed in the scenario, possibly CDATA holding blanks, tabs, line breaks,
    // markup characters or multi-byte text.
    const char* written;
    // What DownloadUrlReply::Error must return: for example "  around and  inside  " becomes
    // "around and inside", while the tabs and line breaks of the third row stay.
    const char* read;
} kErrorTexts[] = {
    {"<![CDATA[two  blanks]]>", "two blanks"},
    {"<![CDATA[  around and  inside  ]]>", "around and inside"},
    // Line breaks and tabs are printed as character references, which a
    // reader keeps as the characters.
    {"<![CDATA[\ta\n\n b ]]>", "\ta\n\n b"},
    {"<![CDATA[   ]]>", ""},
    {"<![CDATA[a &  <b>]]>", "a & <b>"},
    {"caf\xC3\xA9 <![CDATA[ \xC3\xA0  la carte]]>", "caf\xC3\xA9 \xC3\xA0 la carte"},
};

class TransactionExchange : public testing::Test {
protected:
    void SetUp() override
    {
        // The certificate lives in the fixture's temp dir; CURL_CA_BUNDLE is set before the server
        // starts so HTTPS asks can verify it.
        certificate_ = MakeTestCertificate(dir_.path());
        SetEnv("CURL_CA_BUNDLE", certificate_.certificate);
        const std::string location = "<Location URL=\"https://cdn.example/Setup.exe\"/>";
        const std::string banners = "<Resource Type=\"Banner\" URL=\"https://cdn.example/b1.bmp\"/>"
                                    "<Resource Type=\"Banner\" URL=\"https://cdn.example/b2.bmp\"/>";
        std::string scenario = "<Scenario>" + Download(kDownloadId, "", location + banners);
        // Each fault entry makes the server spoil its answer in one way;
        // AnswersThatDoNotBelongGiveNothing loops over the same names, so both lists must match.
        for (const char* fault : {"other-handshake", "handshake-case", "outer-signature", "inner-signature",
                                  "html-500", "not-xml"})
            scenario += Download(std::string("fault-") + fault, std::string("Fault=\"") + fault + "\"", location);
        // These two entries sit on either side of the answer size limit: padding to 16383 is still
        // read, while 16384 makes Execute return SendFailed.
        scenario += Download("pad-16383", "PadTo=\"16383\"", location);
        scenario += Download("pad-16384", "PadTo=\"16384\"", location);
        scenario += Download("error", "", location + "<Error ID=\"39\">withdrawn</Error>");
        scenario += Download("bare", "", "<Location/>");
        // Entry text-n carries kErrorTexts[n].written under error ID 7, and
        // ErrorTextsWithRunsOfBlanksAreAccepted asks for it by the same index.
        for (size_t n = 0; n < std::size(kErrorTexts); ++n)
            scenario += Download("text-" + std::to_string(n), "",
                                 location + "<Error ID=\"7\">" + kErrorTexts[n].written + "</Error>");
        scenario += "</Scenario>";
        ASSERT_TRUE(server_.Start(scenario, "", &certificate_));
    }
    void TearDown() override { UnsetEnv("CURL_CA_BUNDLE"); }

    // Sets the ids on each call and leaves everything else on the transaction as the caller
    // configured it.
    TxnResult Ask(DownloadUrlTransaction& transaction, const std::string& downloadId, std::string& answer)
    {
        transaction.SetVersionAndDownloadId("1.0", downloadId);
        transaction.SetOfferId(kOfferId);
        return transaction.Execute(answer);
    }

    TxnResult Ask(const std::string& downloadId, std::string& answer)
    {
        DownloadUrlTransaction transaction;
        transaction.SetServerUrl(server_.HttpsUrl("/webclient.aspx"));
        return Ask(transaction, downloadId, answer);
    }

    TempDir dir_;
    TestCertificate certificate_;
    DevServer server_;
};

TEST_F(TransactionExchange, AsksOverHttpsAndReadsTheSignedAnswer)
{
    std::string answer;
    ASSERT_EQ(Ask(kDownloadId, answer), TxnResult::Ok);
    const DownloadUrlReply reply(answer);
    ASSERT_FALSE(reply.IsEmpty());
    EXPECT_EQ(reply.LocationUrl(), "https://cdn.example/Setup.exe");
    // With two banner resources in the scenario, BannerUrl gives the second one, b2.bmp.
    EXPECT_EQ(reply.BannerUrl(), "https://cdn.example/b2.bmp");
    const auto log = server_.LogLines(1);
    ASSERT_EQ(log.size(), 1u);
    // Each fragment is matched on its own in the single log line, so field order in the server's
    // JSON does not matter.
    for (const char* expected :
         {"\"method\":\"POST\"", "\"path\":\"/webclient.aspx\"", "\"query\":\"id=5003\"", "\"status\":200",
          "\"userAgent\":\"Brenlow Activator(00000000)\"", "\"contentType\":\"text/xml\"",
          "\"result\":\"ok\""})
        EXPECT_NE(log[0].find(expected), std::string::npos) << expected << " in " << log[0];
    EXPECT_NE(log[0].find(std::string("\"downloadId\":\"") + kDownloadId + "\""), std::string::npos);
}

TEST_F(TransactionExchange, AnswersThatDoNotBelongGiveNothing)
{
    for (const char* fault :
         {"other-handshake", "handshake-case", "outer-signature", "inner-signature", "html-500", "not-xml"}) {
        SCOPED_TRACE(fault);
        std::string answer = "untouched";
        // Execute still returns Ok for each spoiled answer; the rejection shows only as an empty
        // reply.
        ASSERT_EQ(Ask(std::string("fault-") + fault, answer), TxnResult::Ok);
        // The inner signature is checked by the reply reader.
        EXPECT_TRUE(DownloadUrlReply(answer).IsEmpty());
        EXPECT_EQ(DownloadUrlReply(answer).LocationUrl(), "");
    }
}

TEST_F(TransactionExchange, AnswerSizeLimit)
{
    std::string answer;
    ASSERT_EQ(Ask("pad-16383", answer), TxnResult::Ok);
    EXPECT_EQ(DownloadUrlReply(answer).LocationUrl(), "https://cdn.example/Setup.exe");
    // Over the limit, Execute reports SendFailed and leaves answer as it was.
    answer = "untouched";
    EXPECT_EQ(Ask("pad-16384", answer), TxnResult::SendFailed);
    EXPECT_EQ(answer, "untouched");
}

TEST_F(TransactionExchange, ReplyReadersOnErrorsAndBareLocations)
{
    std::string answer;
    ASSERT_EQ(Ask("error", answer), TxnResult::Ok);
    int id = 0;
    EXPECT_EQ(DownloadUrlReply(answer).Error(id), "withdrawn");
    EXPECT_EQ(id, 39);
    EXPECT_EQ(DownloadUrlReply(answer).LocationUrl(), "https://cdn.example/Setup.exe");
    // A Location without URL still gives a non-empty reply, but LocationUrl is empty and Error
    // leaves id at its prior 0.
    ASSERT_EQ(Ask("bare", answer), TxnResult::Ok);
    EXPECT_FALSE(DownloadUrlReply(answer).IsEmpty());
    EXPECT_EQ(DownloadUrlReply(answer).LocationUrl(), "");
    id = 0;
    EXPECT_EQ(DownloadUrlReply(answer).Error(id), "");
    EXPECT_EQ(id, 0);
}

TEST_F(TransactionExchange, ErrorTextsWithRunsOfBlanksAreAccepted)
{
    for (size_t n = 0; n < std::size(kErrorTexts); ++n) {
        SCOPED_TRACE(kErrorTexts[n].written);
        std::string answer;
        ASSERT_EQ(Ask("text-" + std::to_string(n), answer), TxnResult::Ok);
        const DownloadUrlReply reply(answer);
        ASSERT_FALSE(reply.IsEmpty()) << answer;
        int id = 0;
        EXPECT_EQ(reply.Error(id), kErrorTexts[n].read);
        EXPECT_EQ(id, 7);
        EXPECT_EQ(reply.LocationUrl(), "https://cdn.example/Setup.exe");
    }
}

TEST_F(TransactionExchange, UnreachableServerAndBadAddresses)
{
    DownloadUrlTransaction transaction;
    // Nothing listens on a free loopback port, so this gives SendFailed; next, an HTTPS address
    // without a path gives BadUrl. Neither reaches the server log.
    transaction.SetServerUrl("https://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/webclient.aspx");
    std::string answer = "untouched";
    EXPECT_EQ(Ask(transaction, kDownloadId, answer), TxnResult::SendFailed);
    transaction.SetServerUrl("https://127.0.0.1:" + std::to_string(server_.httpsPort()));
    EXPECT_EQ(Ask(transaction, kDownloadId, answer), TxnResult::BadUrl);
    EXPECT_EQ(answer, "untouched");
    EXPECT_TRUE(server_.LogLines().empty());
}

TEST_F(TransactionExchange, AnAddressWithAQueryGetsTheTypeAppended)
{
    DownloadUrlTransaction transaction;
    transaction.SetServerUrl(server_.HttpUrl("/webclient.aspx?shop=7"));
    std::string answer;
    ASSERT_EQ(Ask(transaction, kDownloadId, answer), TxnResult::Ok);
    EXPECT_EQ(DownloadUrlReply(answer).LocationUrl(), "https://cdn.example/Setup.exe");
    const auto log = server_.LogLines(1);
    ASSERT_EQ(log.size(), 1u);
    // The id parameter is appended with '?' even when the address already has a query, so the
    // server sees shop=7?id=5003.
    EXPECT_NE(log[0].find("\"query\":\"shop=7?id=5003\""), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("\"result\":\"ok\""), std::string::npos) << log[0];
}

TEST_F(TransactionExchange, ThroughAProxyWithBasicAuthentication)
{
    TinyproxyServer proxy;
    ASSERT_TRUE(proxy.Start("buyer", "s3cret", /*allowTunnels=*/true));
    // The same proxy carries both an HTTPS tunnel and a plain forwarded request; only the refusal
    // case differs in how it shows.
    for (bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "https" : "http");
        DownloadUrlTransaction transaction;
        transaction.SetServerUrl(tls ? server_.HttpsUrl("/webclient.aspx") : server_.HttpUrl("/webclient.aspx"));
        transaction.SetProxy("127.0.0.1", std::to_string(proxy.port()), "buyer", "s3cret");
        std::string answer;
        ASSERT_EQ(Ask(transaction, kDownloadId, answer), TxnResult::Ok);
        EXPECT_EQ(DownloadUrlReply(answer).LocationUrl(), "https://cdn.example/Setup.exe");

        transaction.SetProxy("127.0.0.1", std::to_string(proxy.port()), "buyer", "wrong");
        answer.clear();
        const TxnResult refused = Ask(transaction, kDownloadId, answer);
        // The proxy refuses: a tunnel fails to open, a forwarded request is
        // answered by the proxy's page, which carries no envelope.
        EXPECT_TRUE(refused == TxnResult::SendFailed || (refused == TxnResult::Ok && answer.empty()));
    }
}

TEST_F(TransactionExchange, EmptyProxyCredentialsAreSentAsALoneColon)
{
    FaultServer proxy;  // serves what a client sends a proxy, and logs its credentials
    ASSERT_TRUE(proxy.Start(dir_.path()));
    DownloadUrlTransaction transaction;
    // The target port is only named in the request line; the FaultServer acting as proxy receives
    // the request, answers it and logs the absolute URL and credentials.
    transaction.SetServerUrl("http://127.0.0.1:1/webclient.aspx");
    transaction.SetProxy("127.0.0.1", std::to_string(proxy.port()), "", "");
    std::string answer;
    EXPECT_EQ(Ask(transaction, kDownloadId, answer), TxnResult::Ok);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The logged request must begin with the absolute target URL with id=5003 and the Basic
    // credential built from an empty user and password.
    EXPECT_EQ(requests[0].rfind("POST http://127.0.0.1:1/webclient.aspx?id=5003 - Basic_Og==", 0), 0u) << requests[0];
}

TEST_F(TransactionExchange, TraceFileGetsOneMarkerPerSend)
{
    TempDir work;
    // The trace goes to HTTPOut.txt in the current directory, so the test switches to a temp dir
    // and restores the previous one before reading the file.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    DownloadUrlTransaction transaction;
    transaction.SetServerUrl(server_.HttpsUrl("/webclient.aspx"));
    transaction.SetDebugDump(true, "");
    std::string answer;
    Ask(transaction, kDownloadId, answer);
    Ask(transaction, kDownloadId, answer);
    std::filesystem::current_path(previous);
    const std::string trace = ReadFileBytes(work.File("HTTPOut.txt"));
    size_t markers = 0;
    // Two asks on one transaction must give two DoHttpGet markers, so the file is added to and not
    // rewritten on each send.
    for (size_t at = trace.find("\nDoHttpGet\n"); at != std::string::npos; at = trace.find("\nDoHttpGet\n", at + 1))
        ++markers;
    EXPECT_EQ(markers, 2u);
    EXPECT_NE(trace.find("> POST /webclient.aspx?id=5003"), std::string::npos);
    EXPECT_NE(trace.find("Accept-Language: "), std::string::npos);
}

}  // namespace
}  // namespace haulmark::test
