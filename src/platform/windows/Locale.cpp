/*
 * Builds the user's "ll-CC" locale name from two fields of the default user locale, with en-US
 * when either field is empty.
 */
#include "platform/Locale.h"

#include "platform/windows/Win32.h"

namespace haulmark {

namespace {

std::string LocaleField(LCID locale, LCTYPE field)
{
    char buffer[16];
    const int length = GetLocaleInfoA(locale, field, buffer, sizeof buffer);
    // GetLocaleInfoA counts the closing null, so length - 1 characters are kept; 0 (failure) or 1
    // gives an empty string.
    return length > 1 ? std::string(buffer, size_t(length - 1)) : std::string();
}

}  // namespace

// The user's language (ISO 639) and country (ISO 3166) as "ll-CC".
std::string UserLocaleName()
{
    const LCID locale = GetUserDefaultLCID();
    const std::string language = LocaleField(locale, LOCALE_SISO639LANGNAME);
    const std::string country = LocaleField(locale, LOCALE_SISO3166CTRYNAME);
    if (language.empty() || country.empty())
        return "en-US";
    return language + "-" + country;
}

}  // namespace haulmark
