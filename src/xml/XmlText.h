#pragma once

#include <cstddef>
#include <string>
#include <tinyxml.h>

namespace haulmark {

// No document the program reads or writes nests deeper than this; deeper
// ones are refused before TinyXML, which recurses once a level, sees them.
constexpr size_t kMaxXmlDepth = 32;

// Parses text into document, as every reader of the program's XML does:
// TinyXML gets a copy it cannot run off (zero bytes after the end: it reads
// ahead within a UTF-8 sequence), and a document nested deeper than maxDepth
// is refused. False when the text does not parse, or nests too deep. With
// TIXML_ENCODING_LEGACY every byte is read as itself, whatever the
// declaration says.
bool ParseXmlText(TiXmlDocument& document, const std::string& text, size_t maxDepth = kMaxXmlDepth,
                  TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

// How deep the elements of text nest, as far as a scan that knows comments,
// CDATA sections, processing instructions and quoted attribute values can
// tell; it stops counting once limit is passed.
size_t XmlNestingDepth(const std::string& text, size_t limit);

}  // namespace haulmark
