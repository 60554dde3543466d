#pragma once

#include <sstream>
#include <string>
#include <tinyxml.h>

namespace haulmark {

// A node as TinyXML's stream output prints it: compact, no indentation and
// no line breaks. Digests and signatures are taken over exactly this form.
inline std::string PrintXml(const TiXmlNode& node)
{
    std::ostringstream printed;
    printed << node;
    return printed.str();
}

}  // namespace haulmark
