#pragma once

#include <string>
#include <sys/types.h>

class TiXmlDocument;

namespace haulmark {

// Writes the document in TinyXML's indented layout so that a crash at any
// moment leaves either the old file or the new one, never a mix: a temporary
// file in the same folder is written, flushed and renamed over the old one.
// When the rename is refused (another user's file in a shared folder), the
// file is rewritten in place instead. The new file gets mode.
bool SaveXmlFile(const TiXmlDocument& document, const std::string& path, mode_t mode);

}  // namespace haulmark
