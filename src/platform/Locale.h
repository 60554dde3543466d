#pragma once

#include <string>

namespace haulmark {

// The user's language and country as "ll-CC", from LC_ALL, LC_MESSAGES and
// LANG in that order ("de_DE.UTF-8" gives "de-DE"); "en-US" for "C",
// "POSIX", nothing, or a value without a country.
std::string UserLocaleName();

}  // namespace haulmark
