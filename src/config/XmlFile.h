#pragma once

#include <cstdint>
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

// No settings file is larger; a larger one is taken for a missing one.
constexpr int64_t kMaxSettingsFileSize = 1 << 20;

// Loads a settings file into document. The file may lie in a folder every
// user can write to, so only a regular file of at most kMaxSettingsFileSize
// bytes is read, never through a link, and without waiting on a pipe. Values
// come back byte for byte as they were saved, whether or not they are valid
// UTF-8. False, with whatever part parsed in document, when the file is
// missing, refused, or does not parse.
bool LoadXmlFile(TiXmlDocument& document, const std::string& path);

// Writes the document in TinyXML's indented layout so that a crash at any
// moment leaves either the old file or the new one, never a mix: a temporary
// file in the same folder is written, flushed and renamed over the old one.
// When the rename is refused (another user's file in a shared folder), the
// file is rewritten in place instead, but only a regular file with no other
// name: never a link, a pipe or a device. The file gets mode whenever it is
// ours to change.
bool SaveXmlFile(const TiXmlDocument& document, const std::string& path, mode_t mode);

}  // namespace haulmark
