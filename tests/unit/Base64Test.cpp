/*
 * Checks the Base64 encoder and decoder against the RFC 4648 vectors in both directions, pins down
 * how the decoder treats malformed input, and compares a long encoding with OpenSSL's one-shot
 * block encoder. Each table row carries its own reason, which gtest prints when that row fails.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <string>

#include "payload/Base64.h"
#include "support/TempDir.h"

namespace haulmark {
namespace {

TEST(Base64, MatchesTheRfc4648VectorsBothWays)
{
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(std::string(c.plain)), c.encoded) << c.plain;
        EXPECT_EQ(Base64Decode(c.encoded), c.plain) << c.encoded;
    }
}

// The rows fix the decoder's rules. The length as given must be a multiple of 4, or the result is
// empty. Characters outside the alphabet are then skipped. Decoding ends at the first '=' or zero
// byte. A trailing group of 1, 2 or 3 letters gives 0, 1 or 2 bytes.
TEST(Base64, DecodingFollowsItsRules)
{
    const struct {
        std::string text;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"Zm9vY", "", "length not a multiple of 4"},
        {"Zm9v!", "", "length as given counts, not the 4 letters left after skipping"},
        {"Zm9v\n", "", "a trailing line break breaks the length"},
        {"Zm9v\r\nYmFy\r\n", "foobar", "characters outside the alphabet are skipped"},
        {"Zm9v*YmFy*!", "", "skipping does not mend the length"},
        {"Zm9=YmFy", "fo", "stops at the first ="},
        {"Zg==Zm9v", "f", "nothing after padding"},
        {std::string("Zm9v\0mFy", 8), "foo", "stops at a zero byte"},
        {"Zm9vY!!!", "foo", "a lone last character gives no byte"},
        {"Zm9vYm!!", "foob", "two last characters give one byte"},
        {"Zm9vYmE!", "fooba", "three last characters give two bytes"},
        {"+/+/", "\xfb\xff\xbf", "both extra letters of the alphabet"},
        {"!!!!", "", "nothing but skipped characters"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.why;
}

TEST(Base64, LongInputsRoundTripAndMatchOpenSslInOneBlock)
{
    // Longer than the encoder's chunk, and not a multiple of 3.
    const std::string bytes = test::PatternBytes(200001, 7);
    const std::string text = Base64Encode(bytes);

    // EVP_EncodeBlock writes four characters for each started group of three bytes, then a
    // terminating zero. So size/3*4 plus 8 leaves room for both, and the resize below trims the
    // string to the returned count.
    std::string whole(bytes.size() / 3 * 4 + 8, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(whole.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    whole.resize(size_t(length));
    EXPECT_EQ(text, whole);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(Base64Decode(text), bytes);
}

}  // namespace
}  // namespace haulmark
