/*
 * Turns a proxy password into the text stored in the settings file and back. Both directions key
 * RC4 from a pass phrase derived from the user name, or from a fixed phrase when the name is
 * empty. The stored form is Base64 of the cipher output, and an empty stored text deciphers to an
 * empty password without running the cipher.
 */
#include "config/ProxyCredentials.h"

#include "crypto/Cipher.h"
#include "crypto/CipherKey.h"
#include "payload/Base64.h"

#include <algorithm>

namespace haulmark {

namespace {

constexpr int kPassphraseDerivationMode = 1;

// Runs bytes through a cipher keyed from the user name.
KCrypto::SecureBuffer RunCipher(KCrypto::CipherInterface& cipher, const std::string& userName,
                                const KCrypto::SecureBuffer& input)
{
    // Uses the fixed phrase in place of an empty name, so the key is never derived from an empty
    // phrase.
    const std::string phrase = userName.empty() ? std::string(kProxyPassphraseWithoutUser) : userName;
    KCrypto::PassphraseKey key(cipher, phrase.data(), phrase.size(), kPassphraseDerivationMode);
    // The cipher is initialized with a freshly derived key on every call, before Process runs.
    cipher.Initialize(key);
    KCrypto::SecureBuffer output;
    cipher.Process(output, input);
    return output;
}

}  // namespace

std::string EncipherProxyPassword(const std::string& userName, const std::string& password)
{
    KCrypto::Rc4Encryptor cipher;
    const KCrypto::SecureBuffer enciphered =
        RunCipher(cipher, userName, KCrypto::SecureBuffer(password.data(), password.size()));
    return Base64Encode(enciphered.Data(), enciphered.Length());
}

std::string DecipherProxyPassword(const std::string& userName, const std::string& stored)
{
    if (stored.empty())
        return std::string();
    std::string decoded = Base64Decode(stored);
    KCrypto::SecureBuffer input(decoded.data(), decoded.size());
    // Overwrites the decoded bytes with zeros once input has been built from them.
    std::fill(decoded.begin(), decoded.end(), '\0');
    KCrypto::Rc4Decryptor cipher;
    const KCrypto::SecureBuffer plain = RunCipher(cipher, userName, input);
    return std::string(reinterpret_cast<const char*>(plain.Data()), plain.Length());
}

}  // namespace haulmark
