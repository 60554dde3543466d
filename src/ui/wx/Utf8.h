#pragma once

#include <string>
#include <wx/string.h>

namespace haulmark {

// The program's texts are UTF-8, whatever the locale says.
inline wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

}  // namespace haulmark
