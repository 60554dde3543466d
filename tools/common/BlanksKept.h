#pragma once

#include <tinyxml.h>

namespace haulmark::tool {

// Keeps TinyXML from condensing blanks in text while it lives. The switch is
// one for the whole process, and every other reader in it (those of the
// program's core among them) expects TinyXML's default; so it goes back as
// it was. Not for threaded code: the switch is a plain global.
class BlanksKept {
public:
    BlanksKept() : condensed_(TiXmlBase::IsWhiteSpaceCondensed()) { TiXmlBase::SetCondenseWhiteSpace(false); }
    ~BlanksKept() { TiXmlBase::SetCondenseWhiteSpace(condensed_); }
    BlanksKept(const BlanksKept&) = delete;
    BlanksKept& operator=(const BlanksKept&) = delete;

private:
    bool condensed_;
};

}  // namespace haulmark::tool
