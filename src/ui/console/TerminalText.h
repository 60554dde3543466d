#pragma once

#include <cstddef>
#include <string>

namespace haulmark {

// Text on its way to a terminal. Texts come from outside the process (the
// product's name is the seller's, failure texts quote servers), and a
// terminal obeys whatever control sequences they carry. These helpers make
// such text inert and measure it in columns.

// text with every byte that could steer the terminal written out as "\xNN":
// C0 controls (line breaks and tabs too), DEL, C1 controls, the bidirectional
// overrides and isolates, and whatever is not well-formed UTF-8 (stray or cut
// sequences, overlong forms, surrogates, code points past U+10FFFF).
// Everything else is kept as it is.
std::string SafeForTerminal(const std::string& text);

// The columns safe text takes. A character whose width is not certain counts
// two, so that a line measured here may end early but never wraps: ASCII and
// the Latin, Greek and Cyrillic blocks count one, anything else two.
size_t TerminalColumns(const std::string& safeText);

// Safe text cut to at most columns, at a character's boundary; a cut line
// ends in "..." when there is room for it.
std::string FitColumns(const std::string& safeText, size_t columns);

}  // namespace haulmark
