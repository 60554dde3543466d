#include "xml/XmlText.h"

#include <cstring>

namespace haulmark {

size_t SkipXmlConstruct(const std::string& text, size_t from, const char* closing)
{
    const size_t end = text.find(closing, from);
    return end == std::string::npos ? text.size() : end + std::strlen(closing);
}

size_t SkipXmlTag(const std::string& text, size_t from, bool& selfClosing)
{
    char quote = 0;
    for (size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            selfClosing = at > from && text[at - 1] == '/';
            return at + 1;
        }
    }
    selfClosing = false;
    return text.size();
}

size_t XmlNestingDepth(const std::string& text, size_t limit)
{
    size_t depth = 0, deepest = 0;
    for (size_t at = text.find('<'); at != std::string::npos && at < text.size(); at = text.find('<', at)) {
        if (text.compare(at, 4, "<!--") == 0) {
            at = SkipXmlConstruct(text, at + 4, "-->");
        } else if (text.compare(at, 9, "<![CDATA[") == 0) {
            at = SkipXmlConstruct(text, at + 9, "]]>");
        } else if (text.compare(at, 2, "<?") == 0) {
            at = SkipXmlConstruct(text, at + 2, "?>");
        } else if (text.compare(at, 2, "<!") == 0) {
            at = SkipXmlConstruct(text, at + 2, ">");
        } else if (text.compare(at, 2, "</") == 0) {
            if (depth > 0)
                --depth;
            at = SkipXmlConstruct(text, at + 2, ">");
        } else {
            bool selfClosing = false;
            at = SkipXmlTag(text, at + 1, selfClosing);
            if (!selfClosing && ++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
        }
    }
    return deepest;
}

bool ParseXmlText(TiXmlDocument& document, const std::string& text, size_t maxDepth, TiXmlEncoding encoding)
{
    document.Clear();
    if (XmlNestingDepth(text, maxDepth) > maxDepth)
        return false;
    // TinyXML stops at the first zero byte but may step over it inside a
    // UTF-8 sequence: a few more keep it within the copy.
    std::string padded = text;
    padded.append(8, '\0');
    document.Parse(padded.c_str(), nullptr, encoding);
    return !document.Error();
}

}  // namespace haulmark
