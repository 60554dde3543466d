// Links the static libraries scripts/build-deps makes and checks that each
// works: RC4 through OpenSSL's built-in legacy provider, a libcurl of HTTP and
// HTTPS only over OpenSSL, TinyXML with its STL interface, and libdeflate
// output that zlib reads back. Prints one line per library; exits non-zero on
// the first failure.
#include <curl/curl.h>
#include <libdeflate.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <tinyxml.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returns false so a check can end with return fail(...). main's && chain then stops at the first
// failing check.
bool fail(const char* what) {
  std::printf("FAILED: %s\n", what);
  return false;
}

// Produces two uppercase hex digits per byte, to match the expected ciphertexts. digits[3] holds
// two digits and the terminator.
std::string toHex(const unsigned char* bytes, int size) {
  std::string hex;
  char digits[3];
  for (int i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    hex += digits;
  }
  return hex;
}

// RC4 takes keys of varying length, so the cipher is first set up without a key, then given the
// key's length, and only then given the key itself. Any failed step leaves "(no cipher)", which
// then fails the comparison and shows in the printed line.
std::string rc4(const std::string& key, const std::string& text) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string result = "(no cipher)";
  if (cipher && ctx && EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) &&
      EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) &&
      EVP_EncryptInit_ex2(ctx, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                          nullptr, nullptr)) {
    // RC4 is a stream cipher, so output is as long as input. The 16 extra bytes are only headroom
    // in the buffer.
    std::vector<unsigned char> out(text.size() + 16);
    int size = 0;
    if (EVP_EncryptUpdate(ctx, out.data(), &size, reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size())))
      result = toHex(out.data(), size);
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  return result;
}

bool checkOpenSsl() {
  // Comparing the runtime version text with the header's macro catches headers and library from
  // different builds.
  if (std::strcmp(OpenSSL_version(OPENSSL_VERSION), OPENSSL_VERSION_TEXT) != 0)
    return fail("libcrypto is not the version of its headers");
  // In OpenSSL 3, loading any provider explicitly stops the default provider from loading on its
  // own, so it is loaded here too.
  if (!OSSL_PROVIDER_load(nullptr, "legacy") || !OSSL_PROVIDER_load(nullptr, "default"))
    return fail("the legacy or default provider does not load");
  // Known-answer vectors: the key and plaintext must encrypt to exactly this uppercase hex.
  struct Vector { const char* key; const char* text; const char* cipherText; };
  const Vector vectors[] = {
    {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
    {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
  };
  for (const Vector& v : vectors) {
    std::string got = rc4(v.key, v.text);
    if (got != v.cipherText) {
      std::printf("rc4(%s, %s) = %s, expected %s\n", v.key, v.text, got.c_str(), v.cipherText);
      return fail("RC4 through the legacy provider");
    }
  }
  std::printf("openssl: %s; RC4 through the built-in legacy provider: ok\n",
              OpenSSL_version(OPENSSL_VERSION));
  return true;
}

bool checkCurl() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("curl_global_init");
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::set<std::string> protocols;
  std::string listed;
  // protocols is a null-terminated array of names. The set is used for the exact comparison, and
  // listed is used for the printout.
  for (const char* const* p = info->protocols; *p; ++p) {
    protocols.insert(*p);
    listed += std::string(listed.empty() ? "" : " ") + *p;
  }
  std::printf("curl: %s; protocols: %s\n", curl_version(), listed.c_str());
  curl_global_cleanup();
  // The set must equal {http, https} exactly: any extra protocol fails, as does a missing one.
  if (protocols != std::set<std::string>{"http", "https"}) return fail("protocols other than http and https");
  // The prefix "OpenSSL/3." is 10 characters, so strncmp with 10 accepts any OpenSSL 3 version
  // string.
  if (!info->ssl_version || std::strncmp(info->ssl_version, "OpenSSL/3.", 10) != 0)
    return fail("libcurl's TLS is not OpenSSL 3");
  // Both feature bits are required: TLS support and built-in zlib decompression.
  if (!(info->features & CURL_VERSION_SSL) || !(info->features & CURL_VERSION_LIBZ))
    return fail("libcurl lacks TLS or zlib");
  return true;
}

bool checkTinyXml() {
  // The std::string overloads exist only with TIXML_USE_STL: linking them
  // proves the library and the header agree on it.
  std::istringstream input("<ResourceData><Item name=\"setup\">x &amp; y</Item></ResourceData>");
  TiXmlDocument document;
  input >> document;
  // A failed parse leaves no root element, which makes item null, and the check below then reports
  // the failure.
  const TiXmlElement* item = document.RootElement() ? document.RootElement()->FirstChildElement("Item") : nullptr;
  const std::string* name = item ? item->Attribute(std::string("name")) : nullptr;
  // The &amp; entity in the input must come back decoded as a plain "&".
  if (!name || *name != "setup" || !item->GetText() || std::string(item->GetText()) != "x & y")
    return fail("TinyXML parse");
  std::printf("tinyxml: ok (Item name=%s text=\"%s\")\n", name->c_str(), item->GetText());
  return true;
}

bool checkDeflate() {
  std::string data;
  // 4096 lines built from only 97 distinct numbers give repetitive data that compresses well,
  // around 45 KB in size.
  for (int i = 0; i < 4096; ++i) data += "haulmark " + std::to_string(i % 97) + "\n";
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  // The bound from the compressor sizes the output buffer. libdeflate_zlib_compress returns 0 when
  // the output does not fit, and that is checked below.
  std::vector<unsigned char> packed(libdeflate_zlib_compress_bound(compressor, data.size()));
  size_t packedSize = libdeflate_zlib_compress(compressor, data.data(), data.size(), packed.data(), packed.size());
  libdeflate_free_compressor(compressor);
  std::vector<unsigned char> unpacked(data.size());
  // The read-back buffer is exactly the original size, so zlib fails if the stream would expand to
  // more bytes. The comparison then catches any difference in content.
  uLongf unpackedSize = unpacked.size();
  if (packedSize == 0 || uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize) != Z_OK ||
      std::string(unpacked.begin(), unpacked.begin() + unpackedSize) != data)
    return fail("libdeflate's zlib stream read back by zlib");
  std::printf("libdeflate: ok (%zu bytes to %zu, read back by zlib %s)\n", data.size(), packedSize, zlibVersion());
  return true;
}

}  // namespace

int main() {
  // && runs the checks in order and stops at the first failure, whose message is the last thing
  // printed before the summary.
  bool ok = checkOpenSsl() && checkCurl() && checkTinyXml() && checkDeflate();
  std::printf("%s\n", ok ? "smoke: all checks passed" : "smoke: FAILED");
  return ok ? 0 : 1;
}
