#pragma once

// TinyXML reads some well-formed and some broken XML otherwise than it is
// written, without an error: a blank-only run of text between markup is
// dropped, an '&' that starts no reference is dropped, "&#0;" and "&#;" give
// a zero byte, a character reference above 127 gives one byte outside UTF-8
// mode, and in UTF-8 mode a cut multi-byte sequence swallows the markup
// after it. A tool that stores values byte for byte checks the document's
// text for these before it trusts what TinyXML read.

#include <string>

namespace haulmark::tool {

// The first place in text where a value (the text of an element that is a
// child of the root) would not be read as written, as "line N: why"; empty
// when there is none. utf8 tells whether TinyXML reads the document as UTF-8
// (see ReadsAsUtf8). A value that is one blank and nothing else passes: it
// reads as empty, and an empty value is stored as one blank.
std::string FindUnfaithfulValueText(const std::string& text, bool utf8);

// Whether TinyXML reads text as UTF-8: it starts with a byte order mark, or
// its XML declaration names no encoding or UTF-8. declaredEncoding is the
// declaration's encoding attribute, or null without a declaration.
bool ReadsAsUtf8(const std::string& text, const char* declaredEncoding);

}  // namespace haulmark::tool
