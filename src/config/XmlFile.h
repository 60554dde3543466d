#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <tinyxml.h>

namespace haulmark {

// The pieces both settings files are built from.

// <name attribute="value"/>.
TiXmlElement ElementWith(const char* name, const char* attribute, const std::string& value);
// parent holding child: Publisher/Product/value, PRODUCT/DOWNLOAD and so on.
TiXmlElement Holding(TiXmlElement parent, const TiXmlElement& child);
// Sets child's attributes, in their order, on parent's first element of the
// same name, or appends child when parent has none.
void SetOrAppend(TiXmlElement& parent, const TiXmlElement& child);
// A new document: the declaration and a rootName root holding firstChild.
std::unique_ptr<TiXmlDocument> NewXmlDocument(const char* rootName, const TiXmlElement& firstChild);

// Writes the document in TinyXML's indented layout so that a crash at any
// moment leaves either the old file or the new one, never a mix: a temporary
// file in the same folder is written, flushed and renamed over the old one.
// When the rename is refused (another user's file in a shared folder), the
// file is rewritten in place instead. The new file gets mode.
bool SaveXmlFile(const TiXmlDocument& document, const std::string& path, mode_t mode);

}  // namespace haulmark
