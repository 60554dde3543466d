/*
 * Integration tests run ServerInfoQuery against a local NginxServer, a scripted FaultServer and a
 * TinyproxyServer. They check what it writes into TransferInfo: total size, range support, server
 * file time, and whether the file changed since an earlier run. Before each test the fixture
 * writes a 12345-byte Product.exe with a fixed modification time. Query builds a fresh
 * ServerInfoQuery on each call, so only the TransferInfo and changed flag the caller passes back
 * carry anything from one query to the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "download/ServerInfoQuery.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace haulmark::test {
namespace {

class ServerInfoQueryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The size and file time set here are what the tests expect back as totalSize and
        // serverFileTime; a failing utime stops the fixture, since every comparison would then be
        // off.
        WriteFileBytes(root_.File("Product.exe"), PatternBytes(12345));
        utimbuf stamp{1700000000, 1700000000};
        ASSERT_EQ(utime(root_.File("Product.exe").c_str(), &stamp), 0);
    }

    // A test models a resumed run by passing the same info back into a second call.
    int Query(const std::string& url, TransferInfo& info, bool& changed, const ProxySettings& proxy = {})
    {
        ServerInfoQuery query(TraceSettings{}, 60);
        return query.Query(url, proxy, info, changed);
    }

    TempDir root_;
};

TEST_F(ServerInfoQueryTest, LearnsSizeRangesAndFileTime)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start(root_.path()));
    TransferInfo info;
    // changed starts true, so the check below proves a first query clears it rather than leaving
    // it alone.
    bool changed = true;
    EXPECT_EQ(Query(nginx.Url("/Product.exe"), info, changed), 200);
    EXPECT_EQ(info.totalSize, 12345u);
    EXPECT_EQ(info.rangeSupport, 1);
    EXPECT_EQ(info.serverFileTime, 1700000000u);
    EXPECT_FALSE(changed);
    EXPECT_EQ(nginx.Requests().at(0), "HEAD /Product.exe - 200");
}

TEST_F(ServerInfoQueryTest, NoticesAChangedFileTime)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start(root_.path()));
    TransferInfo info;
    // Primes info as a run that already saw this file time and got 500 bytes; a matching time must
    // leave bytesDone as it is.
    info.serverFileTime = 1700000000;
    info.bytesDone = 500;
    bool changed = true;
    ASSERT_EQ(Query(nginx.Url("/Product.exe"), info, changed), 200);
    EXPECT_FALSE(changed);
    EXPECT_EQ(info.bytesDone, 500u);

    // Moving the file time forward by 100 seconds makes the second query report a change and reset
    // bytesDone from 500 to 0.
    utimbuf later{1700000100, 1700000100};
    ASSERT_EQ(utime(root_.File("Product.exe").c_str(), &later), 0);
    ASSERT_EQ(Query(nginx.Url("/Product.exe"), info, changed), 200);
    EXPECT_TRUE(changed);
    EXPECT_EQ(info.bytesDone, 0u);
    // The new time is kept, so that the next run does not start over again.
    EXPECT_EQ(info.serverFileTime, 1700000100u);
}

TEST_F(ServerInfoQueryTest, ScriptedAnswers)
{
    FaultServer server;
    ASSERT_TRUE(server.Start(root_.path()));
    const struct {
        const char* target;
        int status;
        uint64_t totalSize;
        uint16_t ranges;
        uint32_t fileTime;
    } cases[] = {
        {"/files/Product.exe", 200, 12345, 1, 1700000000},
        {"/files/Product.exe?noranges=1", 200, 12345, 0, 1700000000},
        {"/files/Product.exe?nomtime=1", 200, 12345, 1, 0xFFFFFFFFu},
        {"/files/Product.exe?nolength=1", 200, kUnknownTotalSize, 1, 1700000000},
        {"/files/Missing.exe", 404, 0, 1, 0},
        {"/files/Product.exe?status=500", 500, 0, 1, 0},
        // More than 4095 bytes of headers abort the query.
        {"/files/Product.exe?padheaders=4000", 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        TransferInfo info;
        info.rangeSupport = 1;  // from an earlier run; the server's answer decides
        bool changed = true;
        EXPECT_EQ(Query(server.Url(c.target), info, changed), c.status);
        EXPECT_EQ(info.totalSize, c.totalSize);
        EXPECT_EQ(info.rangeSupport, c.ranges);
        EXPECT_EQ(info.serverFileTime, c.fileTime);
        EXPECT_FALSE(changed);
    }
}

TEST_F(ServerInfoQueryTest, ServerWithoutFileTimeIsNotSeenAsChanged)
{
    FaultServer server;
    ASSERT_TRUE(server.Start(root_.path()));
    TransferInfo info;
    // With no file time in either answer, the second query must neither flag a change nor discard
    // the 10 bytes done, even though changed started false.
    bool changed = false;
    ASSERT_EQ(Query(server.Url("/files/Product.exe?nomtime=1"), info, changed), 200);
    info.bytesDone = 10;
    ASSERT_EQ(Query(server.Url("/files/Product.exe?nomtime=1"), info, changed), 200);
    EXPECT_FALSE(changed);
    EXPECT_EQ(info.bytesDone, 10u);
}

TEST_F(ServerInfoQueryTest, RefusedTunnelIsRepeatedWithoutOne)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start(root_.path()));
    // Runs once against an anonymous proxy and once against one that needs credentials; in both
    // cases the proxy log must show a CONNECT, and the 200 with the full size shows the query
    // still got its answer.
    for (bool authenticated : {false, true}) {
        SCOPED_TRACE(authenticated ? "with credentials" : "without credentials");
        TinyproxyServer proxy;
        ASSERT_TRUE(authenticated ? proxy.Start("buyer", "pw") : proxy.Start());
        ProxySettings settings{"127.0.0.1", std::to_string(proxy.port()), authenticated ? "buyer" : "",
                               authenticated ? "pw" : ""};
        TransferInfo info;
        bool changed = false;
        EXPECT_EQ(Query(nginx.Url("/Product.exe"), info, changed, settings), 200);
        EXPECT_EQ(info.totalSize, 12345u);
        EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos);
    }
}

}  // namespace
}  // namespace haulmark::test
