/*
 * Turns the user's locale from the environment into a language-country tag such as "en-US",
 * falling back to "en-US" when none is set or it has no usable language and country.
 */
#include "platform/Locale.h"

#include <cctype>
#include <cstdlib>

namespace haulmark {

namespace {

constexpr const char* kDefaultLocale = "en-US";

bool IsLetters(const std::string& text, size_t length)
{
    if (text.size() != length)
        return false;
    for (char c : text)
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

std::string UserLocaleName()
{
    std::string value;
    // The first non-empty one of LC_ALL, LC_MESSAGES and LANG wins.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* set = std::getenv(name);
        if (set && *set) {
            value = set;
            break;
        }
    }
    // language_COUNTRY.codeset@modifier
    const std::string name = value.substr(0, value.find_first_of(".@"));
    // Example: "de_AT.UTF-8@euro" gives name "de_AT", language "de", country "AT", result "de-AT";
    // "C" has no underscore and gives "en-US".
    const size_t underscore = name.find('_');
    if (underscore == std::string::npos)
        return kDefaultLocale;
    const std::string language = name.substr(0, underscore);
    const std::string country = name.substr(underscore + 1);
    if ((!IsLetters(language, 2) && !IsLetters(language, 3)) || !IsLetters(country, 2))
        return kDefaultLocale;
    return language + "-" + country;
}

}  // namespace haulmark
