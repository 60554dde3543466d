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

// How deep TinyXML's parser would nest the elements of text, read with
// encoding; never less than it would. It stops counting once limit is
// passed.
size_t XmlNestingDepth(const std::string& text, size_t limit, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

// Markup scanners for checks of a document's text. Where the construct whose
// content starts at from ends: just past the first closing after from, or
// the end of text.
size_t SkipXmlConstruct(const std::string& text, size_t from, const char* closing);

// Past the end of a tag whose name starts at from (just after its '<'): its
// closing '>', skipping quoted attribute values, or the end of text;
// selfClosing tells whether it ended with "/>".
size_t SkipXmlTag(const std::string& text, size_t from, bool& selfClosing);

}  // namespace haulmark
