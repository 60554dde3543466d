/*
 * Checks HeadersAcceptByteRanges on raw response headers. Only an Accept-Ranges header with the
 * value bytes counts, in any letter case, with zero to two spaces after the colon. Three spaces,
 * another value, no such header, "bytes" under another header, or a prefixed name all count as no.
 */
#include <gtest/gtest.h>

#include "download/ServerInfoQuery.h"

namespace haulmark {
namespace {

TEST(AcceptRanges, RecognisedInAnyLetterCaseWithUpToTwoBlanks)
{
    const struct {
        const char* headers;
        bool ranges;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nAccept-Ranges:bytes\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nAccept-Ranges:  bytes\r\n\r\n", true},
        {"HTTP/2 200\r\naccept-ranges: bytes\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nAccept-Ranges:   bytes\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nAccept-Ranges: none\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false},
        // "bytes" elsewhere does not count.
        {"HTTP/1.1 200 OK\r\nX-Note: bytes\r\nAccept-Ranges: none\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nX-Accept-Ranges: bytes\r\n\r\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeadersAcceptByteRanges(c.headers), c.ranges) << c.headers;
}

}  // namespace
}  // namespace haulmark
