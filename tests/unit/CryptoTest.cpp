/*
 * Unit tests for the KCrypto layer: the byte buffer, the exception hierarchy, MD5 and SHA-1
 * digests with their Update/Final/Reset state rules, RC4 against the RFC 6229 keystream, key
 * length limits, passphrase key derivation, CBC padding and the random source. Derived keys and
 * digests are cross-checked against OpenSSL's EVP digests and EVP_BytesToKey rather than against
 * hand-copied constants. A CipherKey or PassphraseKey is built against a cipher and handed to that
 * cipher's Initialize before Update, Final, Process or Transform. The hex, text and SecureBuffer
 * converters let expected values be written as literals.
 */
#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <string>
#include <vector>

#include "crypto/Cipher.h"
#include "crypto/CipherKey.h"
#include "crypto/Digest.h"
#include "crypto/Exceptions.h"
#include "crypto/RandomSource.h"
#include "crypto/SecureBuffer.h"

namespace KCrypto {
namespace {

// Writes each byte as two lowercase digits, high nibble first, so 0xa5 gives "a5" and an empty
// range gives an empty string.
std::string Hex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string Hex(const SecureBuffer& buffer) { return Hex(buffer.Data(), buffer.Length()); }

// Reads two hex digits per byte. size/2 rounds down, so an odd trailing digit is dropped: "abc"
// gives the single byte 0xab. std::stoi throws std::invalid_argument on a pair that is not hex.
SecureBuffer FromHex(const std::string& text)
{
    SecureBuffer bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.Length(); ++i)
        bytes[i] = static_cast<unsigned char>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

SecureBuffer Bytes(const std::string& text) { return SecureBuffer(text.data(), text.size()); }

// Copies the raw bytes, zeros included, so buffers with embedded zero bytes still compare exactly.
std::string Text(const SecureBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Length());
}

// The same bytes as derivation mode 1 salts with; pinned here because data
// enciphered under it must stay decipherable.
const std::string kMode1Salt("RVKQ\0\0\0\0", 8);
// The salt that the mode 0 expectations below add after the phrase before hashing with SHA-1.
const SecureBuffer kMode0Salt = FromHex("6d923713fc9f67142a8fb4cb391854bd");
// The seed that GenerateIv is expected to hash for an IV, independent of the phrase.
const SecureBuffer kIvSeed = FromHex("13255da896a26e229f35103dca35e8a6");

// Independent digest through EVP's one-shot call.
std::string EvpHash(const EVP_MD* md, const std::string& data)
{
    // EVP_MAX_MD_SIZE bounds every digest EVP can produce, so the buffer fits both MD5 and SHA-1.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EXPECT is used here rather than ASSERT because gtest's fatal assertions need a void
    // function. A failure is recorded, and the function still returns a string of whatever length
    // was set.
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out, &length, md, nullptr), 1);
    return std::string(reinterpret_cast<char*>(out), length);
}

// A block cipher with an IV, to drive the key derivation and padding paths
// that RC4 never reaches.
template <const EVP_CIPHER* (*Type)(), int Block, int Iv>
class TestCipher : public CipherInterface {
public:
    // The base class gets the direction and the EVP cipher type. The template arguments then
    // report the block size and IV length, which for AES are 16 bytes each.
    explicit TestCipher(int direction) : CipherInterface(direction, Type()) {}
    int BlockSize() const override { return Block; }
    int IvLength() const override { return Iv; }
    const EVP_CIPHER* CipherType() const override { return Type(); }
};
using Aes128Cbc = TestCipher<EVP_aes_128_cbc, 16, 16>;
using Aes256Cbc = TestCipher<EVP_aes_256_cbc, 16, 16>;

// --- SecureBuffer -----------------------------------------------------------

TEST(SecureBuffer, ResizeKeepsThePrefixAndZeroesTheRest)
{
    SecureBuffer buffer = Bytes("abcdef");
    // Shrinking keeps the first bytes; growing back to 5 must not bring back "de" but add zero
    // bytes. A new buffer of a given size is all zeros.
    buffer.Resize(3);
    EXPECT_EQ(Text(buffer), "abc");
    buffer.Resize(5);
    EXPECT_EQ(Text(buffer), std::string("abc\0\0", 5));
    EXPECT_EQ(Text(SecureBuffer(4)), std::string(4, '\0'));
}

TEST(SecureBuffer, AssignAndAppendAcceptTheirOwnBytes)
{
    SecureBuffer buffer = Bytes("hello");
    // Appends the buffer's own storage to itself. The result must be "hellohello" even if growing
    // moves that storage.
    buffer.Append(buffer.Data(), buffer.Length());
    EXPECT_EQ(Text(buffer), "hellohello");
    // Assigns from a range inside itself: offset 5, length 3, which is the "hel" of the second
    // "hello".
    buffer.Assign(buffer.Data() + 5, 3);
    EXPECT_EQ(Text(buffer), "hel");
    SecureBuffer copy = buffer;
    // The copy must be independent: clearing the original leaves the copy's "hel" intact.
    buffer.Clear();
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(Text(copy), "hel");
}

// --- Exceptions -------------------------------------------------------------

TEST(CryptoExceptions, DeriveFromTheirStandardBasesAndKeepTheirMessage)
{
    // Each case pairs a lambda that throws with a dynamic_cast probe for the standard base that
    // the exception type must derive from.
    const struct {
        const char* name;
        std::function<void()> raise;
        std::function<bool(const std::exception&)> hasBase;
    } cases[] = {
        {"RuntimeException", [] { throw RuntimeException("m1"); },
         [](const std::exception& e) { return dynamic_cast<const std::runtime_error*>(&e) != nullptr; }},
        {"KeyLenException", [] { throw KeyLenException("m2"); },
         [](const std::exception& e) { return dynamic_cast<const std::length_error*>(&e) != nullptr; }},
        {"LogicException", [] { throw LogicException("m3"); },
         [](const std::exception& e) { return dynamic_cast<const std::logic_error*>(&e) != nullptr; }},
        {"StateException", [] { throw StateException("m4"); },
         [](const std::exception& e) { return dynamic_cast<const std::domain_error*>(&e) != nullptr; }},
    };
    // Numbers the cases from 1, so the expected message "m1" to "m4" follows the table's order.
    int index = 0;
    for (const auto& c : cases) {
        ++index;
        try {
            c.raise();
            // Reached only when raise returns without throwing.
            ADD_FAILURE() << c.name << " not thrown";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.hasBase(e)) << c.name;
            EXPECT_EQ(std::string(e.what()), "m" + std::to_string(index)) << c.name;
        }
    }
}

// --- Digests ----------------------------------------------------------------

TEST(Md5Digest, MatchesTheRfc1321TestSuite)
{
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        // A fresh digest per case, since Final ends a message.
        Md5Digest md5;
        md5.Update(c.message.data(), c.message.size());
        EXPECT_EQ(Hex(md5.Final()), c.digest) << c.message;
    }
}

TEST(Sha1Digest, MatchesTheFips180_1Examples)
{
    const struct {
        std::string piece;
        int repeat;
        const char* digest;
    } cases[] = {
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000, 'a'), 1000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        Sha1Digest sha1;
        // The third row feeds 1000 separate Updates of 1000 'a' each, one million bytes in all, so
        // input that arrives in pieces is exercised as well.
        for (int i = 0; i < c.repeat; ++i)
            sha1.Update(c.piece.data(), c.piece.size());
        EXPECT_EQ(Hex(sha1.Final()), c.digest) << c.piece.substr(0, 10);
    }
}

TEST(DigestState, UpdateAfterFinalIsRefusedAndFinalRepeatsItsResult)
{
    Md5Digest md5;
    md5.Update("abc", 3);
    const DigestValue first = md5.Final();
    try {
        md5.Update("x", 1);
        FAIL() << "no exception";
    } catch (const StateException& e) {
        // Once Final has run, Update throws, but a second Final returns the same digest again
        // rather than throwing.
        EXPECT_STREQ(e.what(), "cannot Update() after Final()");
    }
    EXPECT_EQ(md5.Final(), first);
    EXPECT_EQ(Hex(first), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(DigestState, FinalWithDataRunsOnceAndFillsOnlyTheRoomGiven)
{
    Sha1Digest sha1;
    // head has room for only 8 bytes. Final with data hashes "abc" and writes just the first 8
    // digest bytes, the prefix of the SHA-1 of "abc".
    DigestValue head(8);
    sha1.Final(head, "abc", 3);
    EXPECT_EQ(Hex(head), "a9993e364706816a");
    try {
        // Unlike plain Final, Final with data refuses a second call on the same message.
        sha1.Final(head, "abc", 3);
        FAIL() << "no exception";
    } catch (const StateException& e) {
        EXPECT_STREQ(e.what(), "Final() already called");
    }

    Sha1Digest other;
    // roomy has 64 bytes but comes back holding only the 20 SHA-1 bytes, 40 hex digits. An empty
    // buffer stays empty.
    DigestValue roomy(64), empty;
    other.Final(roomy, "abc", 3);
    EXPECT_EQ(Hex(roomy), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Reset makes Final with data usable again on the same object.
    other.Reset();
    other.Final(empty, "abc", 3);
    EXPECT_TRUE(empty.Empty());
}

TEST(DigestState, ResetStartsAFreshMessage)
{
    Md5Digest md5;
    md5.Update("stale", 5);
    (void)md5.Final();
    md5.Reset();
    EXPECT_FALSE(md5.Finished());
    md5.Update("a", 1);
    EXPECT_EQ(Hex(md5.Final()), "0cc175b9c0f1b6a831c399e269772661");
}

// --- RC4 --------------------------------------------------------------------

struct KeystreamBlock {
    // Byte offset into the keystream where the 16 expected bytes start.
    size_t offset;
    // The 16 expected bytes, written as 32 hex digits.
    const char* bytes;
};

struct Rc4Vector {
    const char* key;
    std::vector<KeystreamBlock> blocks;
};

// RFC 6229, section 2: keystream at chosen offsets (enciphered zeros).
const Rc4Vector kRfc6229[] = {
    {"0102030405",
     {{0x0000, "b2396305f03dc027ccc3524a0a1118a8"},
      {0x0010, "6982944f18fc82d589c403a47a0d0919"},
      {0x00f0, "28cb1132c96ce286421dcaadb8b69eae"},
      {0x0100, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {0x03f0, "45129048e6a0ed0b56b490338f078da5"},
      {0x0400, "30abbcc7c20b01609f23ee2d5f6bb7df"},
      {0x0ff0, "068326a2118416d21f9d04b2cd1ca050"},
      {0x1000, "ff25b58995996707e51fbdf08b34d875"}}},
    {"0102030405060708",
     {{0x0000, "97ab8a1bf0afb96132f2f67258da15a8"},
      {0x0010, "8263efdb45c4a18684ef87e6b19e5b09"},
      {0x00f0, "9636ebc9841926f4f7d1f362bddf6e18"},
      {0x0100, "d0a990ff2c05fef5b90373c9ff4b870a"},
      {0x03f0, "273c9c4b27f322e4e716ef53a47de7a4"},
      {0x0400, "c6d0e7b226259fa9023490b26167ad1d"},
      {0x0ff0, "d5fa5a3469d29aaaf83d23589db8c85b"},
      {0x1000, "3fb46e2c8f0f068edce8cdcd7dfc5862"}}},
    {"0102030405060708090a0b0c0d0e0f10",
     {{0x0000, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {0x0010, "5248c4959014126a6e8a84f11d1a9e1c"},
      {0x00f0, "065902e4b620f6cc36c8589f66432f2b"},
      {0x0100, "d39d566bc6bce3010768151549f3873f"},
      {0x03f0, "e7a72574f8782ae26aabcf9ebcd66065"},
      {0x0400, "bdf0324e6083dcc6d3cedd3ca8c53c16"},
      {0x0ff0, "ff38265c1642c1abe8d3c2fe5e572bf8"},
      {0x1000, "a36a4c301ae8ac13610ccbc12256cacc"}}},
};

// Binds the key to the cipher, so the cipher's length limits apply when the bytes are set, and
// returns it by value.
CipherKey KeyFor(CipherInterface& cipher, const SecureBuffer& bytes)
{
    CipherKey key(cipher);
    key.SetKey(bytes.Data(), bytes.Length());
    return key;
}

TEST(Rc4, EncipheredZerosAreTheRfc6229Keystream)
{
    for (const auto& vector : kRfc6229) {
        Rc4Encryptor rc4;
        rc4.Initialize(KeyFor(rc4, FromHex(vector.key)));
        // 0x1010 zero bytes reach past the last listed offset, 0x1000, plus its 16 bytes.
        // Enciphering zeros leaves the raw keystream.
        SecureBuffer stream(0x1010);
        rc4.Process(stream);
        // ASSERT, since the offset reads below rely on this length.
        ASSERT_EQ(stream.Length(), 0x1010u);
        for (const auto& block : vector.blocks)
            EXPECT_EQ(Hex(stream.Data() + block.offset, 16), block.bytes)
                << "key " << vector.key << " offset " << block.offset;
    }
}

TEST(Rc4, UpdatesInPiecesContinueOneKeystream)
{
    const SecureBuffer key = FromHex(kRfc6229[0].key);
    Rc4Encryptor rc4;
    rc4.Initialize(KeyFor(rc4, key));
    // Pieces of 13 bytes do not divide 16, so each 16-byte vector block straddles several Update
    // calls.
    SecureBuffer whole, piece, zeros(13);
    // 0x1010 is 4112; 4112/13 + 1 = 317 calls give 4121 bytes, enough to cover offset 0x0ff0 plus
    // 16.
    for (int i = 0; i < 0x1010 / 13 + 1; ++i) {
        // Update replaces piece with this call's output rather than adding to it (the empty-input
        // test below shows this), hence the separate Append.
        rc4.Update(piece, zeros);
        whole.Append(piece.Data(), piece.Length());
    }
    // blocks[6] of the first vector is the one at offset 0x0ff0.
    EXPECT_EQ(Hex(whole.Data() + 0x0ff0, 16), kRfc6229[0].blocks[6].bytes);
}

TEST(Rc4, EmptyInputGivesNothingAndFinalAddsNothing)
{
    Rc4Encryptor rc4;
    rc4.Initialize(KeyFor(rc4, Bytes("0123456789abcdef")));
    // out starts non-empty, to show that Update replaces rather than appends even when there is no
    // input.
    SecureBuffer out = Bytes("left over");
    rc4.Update(out, SecureBuffer());
    EXPECT_TRUE(out.Empty());
    rc4.Final(out);
    EXPECT_TRUE(out.Empty());
    // RC4 reports itself as a stream cipher: block size 1 and no IV.
    EXPECT_EQ(rc4.BlockSize(), 1);
    EXPECT_EQ(rc4.IvLength(), 0);
    EXPECT_EQ(rc4.CipherType(), EVP_rc4());
}

TEST(Rc4, TransformAsksForMoreRoomWithoutLosingKeystream)
{
    Rc4Encryptor rc4;
    rc4.Initialize(KeyFor(rc4, FromHex(kRfc6229[2].key)));
    const SecureBuffer zeros(16);
    unsigned char out[16] = {};
    // capacity is passed in and out. At 10, less than the 16 needed, Transform returns false, sets
    // capacity to 16 and writes nothing.
    size_t capacity = 10;
    EXPECT_FALSE(rc4.Transform(zeros, out, capacity));
    EXPECT_EQ(capacity, 16u);
    EXPECT_EQ(Hex(out, 16), std::string(32, '0'));  // nothing written

    capacity = sizeof out;
    EXPECT_TRUE(rc4.Transform(zeros, out, capacity));
    EXPECT_EQ(capacity, 16u);
    // The bytes still start at keystream offset 0, so the refused call used up none of the
    // keystream.
    EXPECT_EQ(Hex(out, 16), kRfc6229[2].blocks[0].bytes);  // still from the start
}

// --- Keys -------------------------------------------------------------------

TEST(CipherKey, Rc4TakesKeysUpToSixteenBytesAndNoIv)
{
    Rc4Encryptor rc4;
    CipherKey key(rc4);
    EXPECT_EQ(key.MaxKeyLength(), 16u);
    // A new key is the maximum length, 16 bytes, all zero.
    EXPECT_EQ(Hex(key.Key()), std::string(32, '0'));
    const std::string bytes(17, 'k');
    // Lengths up to the maximum are kept as given; 17 bytes throws.
    for (size_t length : {16u, 5u}) {
        key.SetKey(bytes.data(), length);
        EXPECT_EQ(key.Key().Length(), length);
    }
    try {
        key.SetKey(bytes.data(), 17);
        FAIL() << "no exception";
    } catch (const KeyLenException& e) {
        EXPECT_STREQ(e.what(), "maximum key size exceeded");
    }
    try {
        // RC4's IV length is 0, so any non-empty IV is refused, while a null pointer with length 0
        // is accepted and leaves the IV empty.
        key.SetIv(bytes.data(), 8);
        FAIL() << "no exception";
    } catch (const KeyLenException& e) {
        EXPECT_STREQ(e.what(), "invalid iv length");
    }
    key.SetIv(nullptr, 0);
    EXPECT_TRUE(key.Iv().Empty());
}

TEST(CipherKey, AKeyLengthTheCipherRefusesRaisesKeyLenException)
{
    Aes128Cbc aes(CipherInterface::Encipher);
    try {
        // 20 bytes is not an AES-128 key length. The cipher refuses it, and SetKeySize reports
        // that as KeyLenException.
        aes.SetKeySize(20);
        FAIL() << "no exception";
    } catch (const KeyLenException& e) {
        EXPECT_STREQ(e.what(), "CipherInterface: SetKeySize() failed.");
    }
}

TEST(PassphraseKey, DecipheringWithTheSameKeyRestoresThePlainText)
{
    const std::string phrase = "correct horse battery staple";
    const std::string plain = "The quick brown fox jumps over the lazy dog, twice over.";
    // Runs each derivation mode. One PassphraseKey initializes both the encryptor and the
    // decryptor.
    for (int mode : {0, 1, 2}) {
        Rc4Encryptor encryptor;
        Rc4Decryptor decryptor;
        PassphraseKey key(encryptor, phrase.data(), phrase.size(), mode);
        EXPECT_TRUE(key.Derived());
        encryptor.Initialize(key);
        decryptor.Initialize(key);
        SecureBuffer data = Bytes(plain);
        encryptor.Process(data);
        // The enciphered text must differ from the plain text, which rules out a Process that does
        // nothing.
        EXPECT_NE(Text(data), plain) << mode;
        decryptor.Process(data);
        EXPECT_EQ(Text(data), plain) << mode;
    }
}

TEST(PassphraseKey, Rc4KeysAreTheDigestsOfPhraseAndSalt)
{
    const std::string phrase = "pass phrase";
    const std::string md5Salted = EvpHash(EVP_md5(), phrase + kMode1Salt);
    // SHA-1 gives 20 bytes, and RC4 takes at most 16, so mode 0's key is the first 16 bytes of
    // SHA-1(phrase + salt).
    const std::string sha1Salted = EvpHash(EVP_sha1(), phrase + Text(kMode0Salt)).substr(0, 16);
    const struct {
        int mode;
        std::string key;
    } cases[] = {
        {1, md5Salted},
        {2, EvpHash(EVP_md5(), phrase)},
        {0, sha1Salted},
        {7, sha1Salted},  // unknown modes derive as mode 0
    };
    for (const auto& c : cases) {
        Rc4Encryptor rc4;
        PassphraseKey key(rc4, phrase.data(), phrase.size(), c.mode);
        EXPECT_EQ(Text(key.Key()), c.key) << c.mode;
        // RC4 has no IV, so every mode leaves it empty.
        EXPECT_TRUE(key.Iv().Empty()) << c.mode;
    }

    // OpenSSL's own scheme agrees on mode 1.
    unsigned char evpKey[16], evpIv[1];
    // One round of MD5 over phrase then salt. EVP_BytesToKey returns the key length, 16 for RC4.
    ASSERT_EQ(EVP_BytesToKey(EVP_rc4(), EVP_md5(), reinterpret_cast<const unsigned char*>(kMode1Salt.data()),
                             reinterpret_cast<const unsigned char*>(phrase.data()), int(phrase.size()), 1, evpKey,
                             evpIv),
              16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(evpKey), 16), md5Salted);
}

TEST(PassphraseKey, LongerKeysAndIvsTakeFurtherDigestRounds)
{
    const std::string phrase = "another phrase";
    const auto* p = reinterpret_cast<const unsigned char*>(phrase.data());
    Aes128Cbc aes(CipherInterface::Encipher);

    // Mode 1: OpenSSL's scheme gives key D1 and IV D2; the key is then
    // replaced by the last round, D2.
    unsigned char evpKey[16], evpIv[16];
    ASSERT_EQ(EVP_BytesToKey(EVP_aes_128_cbc(), EVP_md5(), reinterpret_cast<const unsigned char*>(kMode1Salt.data()),
                             p, int(phrase.size()), 1, evpKey, evpIv),
              16);
    PassphraseKey md5Key(aes, phrase.data(), phrase.size(), 1);
    // Both the key and the IV are compared against evpIv, the second MD5 round.
    EXPECT_EQ(Hex(md5Key.Iv()), Hex(evpIv, 16));
    EXPECT_EQ(Hex(md5Key.Key()), Hex(evpIv, 16));

    // Mode 0: key = first 16 bytes of D1, IV = its last 4 and 12 of D2.
    const std::string d1 = EvpHash(EVP_sha1(), phrase + Text(kMode0Salt));
    const std::string d2 = EvpHash(EVP_sha1(), d1 + phrase + Text(kMode0Salt));
    PassphraseKey shaKey(aes, phrase.data(), phrase.size(), 0);
    EXPECT_EQ(Text(shaKey.Key()), d1.substr(0, 16));
    EXPECT_EQ(Text(shaKey.Iv()), d1.substr(16) + d2.substr(0, 12));

    // Mode 2 leaves the IV zero; GenerateIv derives it from a fixed seed.
    PassphraseKey plainKey(aes, phrase.data(), phrase.size(), 2);
    // Mode 2's key is the unsalted MD5 of the phrase, 16 bytes, exactly an AES-128 key.
    EXPECT_EQ(Text(plainKey.Key()), EvpHash(EVP_md5(), phrase));
    EXPECT_EQ(Hex(plainKey.Iv()), std::string(32, '0'));
    plainKey.GenerateIv();
    // The generated IV is the first 16 bytes of SHA-1 of the fixed seed, the same for every
    // phrase.
    EXPECT_EQ(Text(plainKey.Iv()), EvpHash(EVP_sha1(), Text(kIvSeed)).substr(0, 16));
}

TEST(PassphraseKey, KeysLongerThanTheDigestAllowsAreRefused)
{
    const std::string phrase = "p";
    // AES-256 needs 32 key bytes, but mode 2 takes a single 16-byte MD5 round, so derivation
    // throws LogicException.
    Aes256Cbc aes(CipherInterface::Encipher);
    try {
        PassphraseKey key(aes, phrase.data(), phrase.size(), 2);
        FAIL() << "no exception";
    } catch (const LogicException& e) {
        EXPECT_STREQ(e.what(), "maximum digest size exceeded");
    }

    Rc4Encryptor rc4;
    // The key size is cut to 5, but mode 1 derives a 16-byte MD5 key, which now exceeds the
    // maximum and throws KeyLenException.
    rc4.SetKeySize(5);
    try {
        PassphraseKey key(rc4, phrase.data(), phrase.size(), 1);
        FAIL() << "no exception";
    } catch (const KeyLenException& e) {
        EXPECT_STREQ(e.what(), "maximum key size exceeded");
    }
}

TEST(BlockCipher, FinalPadsAndDecipheringRemovesThePadding)
{
    const std::string phrase = "block";
    // 20 bytes is one full 16-byte block plus 4. Final pads those 4 to a full block, so the
    // enciphered data is 32 bytes.
    const std::string plain(20, 'x');
    Aes128Cbc encryptor(CipherInterface::Encipher);
    Aes128Cbc decryptor(CipherInterface::Decipher);
    PassphraseKey key(encryptor, phrase.data(), phrase.size(), 0);
    // Block ciphers take the derived IV through Initialize's second argument; the RC4 tests pass
    // none.
    encryptor.Initialize(key, &key.Iv());
    decryptor.Initialize(key, &key.Iv());
    SecureBuffer data = Bytes(plain);
    encryptor.Process(data);
    EXPECT_EQ(data.Length(), 32u);
    decryptor.Process(data);
    EXPECT_EQ(Text(data), plain);
}

TEST(BlockCipher, DecipheringWithTheWrongKeyFailsInFinal)
{
    const std::string right = "right", wrong = "wrong";
    Aes128Cbc encryptor(CipherInterface::Encipher);
    Aes128Cbc decryptor(CipherInterface::Decipher);
    encryptor.Initialize(PassphraseKey(encryptor, right.data(), right.size(), 0));
    decryptor.Initialize(PassphraseKey(decryptor, wrong.data(), wrong.size(), 0));
    SecureBuffer data = Bytes(std::string(40, 'y'));
    encryptor.Process(data);
    SecureBuffer out;
    // Update alone reports nothing. The padding of the last block is checked only in Final, where
    // the wrong key shows up.
    decryptor.Update(out, data);
    // Garbage passes the padding check about once in 256 keys; this fixed
    // pair of phrases does not.
    try {
        decryptor.Final(out);
        FAIL() << "no exception";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "final failed");
    }
}

// --- Random -----------------------------------------------------------------

TEST(RandomSource, FillsBuffersAndCountsLiveSources)
{
    // LiveSources is a process-wide count, so the test compares against the value it started with
    // rather than zero.
    const int before = RandomSource::LiveSources();
    {
        // One source is default-constructed and one constructed with true; both count as live
        // while in scope.
        RandomSource strong, pseudo(true);
        EXPECT_EQ(RandomSource::LiveSources(), before + 2);
        EXPECT_TRUE(RandomSource::Seeded());
        unsigned char a[32] = {}, b[32] = {};
        EXPECT_TRUE(strong.Generate(a, sizeof a));
        EXPECT_TRUE(pseudo.Generate(b, sizeof b));
        // The two sources must give different bytes, and not all zeros, which would mean nothing
        // was written.
        EXPECT_NE(Hex(a, sizeof a), Hex(b, sizeof b));
        EXPECT_NE(Hex(a, sizeof a), std::string(64, '0'));
    }
    // Leaving the scope destroys both sources, and the count returns to its starting value.
    EXPECT_EQ(RandomSource::LiveSources(), before);
}

}  // namespace
}  // namespace KCrypto
