#include "xml/XmlText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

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

namespace {

// Where TinyXML gives up on a document: what follows is never read.
constexpr size_t kGivesUp = std::string::npos;

// The depth TinyXML's parser reaches on a text, found by reading it as that
// parser does without building anything. Each element it opens is a call
// deeper, so nothing it reads as markup may be skipped here, nor anything
// it skips be read as markup: references, cut UTF-8 sequences and
// unrecognised "<?" and "<" constructs swallow markup there. Past the point
// where TinyXML gives up this reading may stop or read on: it may count
// more than TinyXML reaches, never less.
class TinyXmlReading {
public:
    TinyXmlReading(const std::string& text, TiXmlEncoding encoding, bool utf8AfterDeclaration)
        : text_(text), utf8AfterDeclaration_(utf8AfterDeclaration)
    {
        const bool byteOrderMark = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
        utf8_ = encoding == TIXML_ENCODING_UTF8 || (encoding == TIXML_ENCODING_UNKNOWN && byteOrderMark);
        encodingDecided_ = encoding != TIXML_ENCODING_UNKNOWN || byteOrderMark;
    }

    size_t Depth(size_t limit)
    {
        size_t depth = 0, deepest = 0;
        for (size_t at = SkipBlanks(0); at < text_.size(); at = SkipBlanks(at)) {
            if (text_[at] != '<') {
                if (depth == 0)
                    break;  // text outside the elements ends the document
                at = TextEnd(at, '<');
            } else if (depth > 0 && text_.compare(at, 2, "</") == 0) {
                at = Past(text_.find('>', at + 2));
                --depth;
            } else {
                bool opened = false;
                at = NodeEnd(at, depth == 0, opened);
                if (opened && ++depth > deepest && (deepest = depth) > limit)
                    return deepest;
            }
            if (at == kGivesUp)
                break;
        }
        return deepest;
    }

private:
    static bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
    static bool IsNameStart(char c)
    {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 127 || std::isalpha(byte) || c == '_';
    }
    static bool IsNameChar(char c)
    {
        return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':';
    }
    static size_t Past(size_t at) { return at == std::string::npos ? kGivesUp : at + 1; }
    bool StartsWith(size_t at, const char* word) const
    {
        const size_t length = std::strlen(word);
        return text_.size() - at >= length && strncasecmp(text_.c_str() + at, word, length) == 0;
    }

    size_t SkipBlanks(size_t at) const
    {
        // In UTF-8 mode the byte order mark and two non-characters are blanks too.
        while (at < text_.size()) {
            if (utf8_ && (StartsWith(at, "\xEF\xBB\xBF") || StartsWith(at, "\xEF\xBF\xBE") ||
                          StartsWith(at, "\xEF\xBF\xBF")))
                at += 3;
            else if (IsBlank(text_[at]))
                ++at;
            else
                break;
        }
        return at;
    }

    size_t NameEnd(size_t at) const
    {
        while (at < text_.size() && IsNameChar(text_[at]))
            ++at;
        return at;
    }

    // Past one character of text or of a quoted value: in UTF-8 mode a lead
    // byte takes as many bytes as it announces, whatever they are; "&#...;"
    // and "&#x...;" run to the next ';' when the digits just before it are
    // right, and TinyXML gives up when they are not.
    size_t CharEnd(size_t at) const
    {
        const auto lead = static_cast<unsigned char>(text_[at]);
        if (utf8_ && lead >= 0xC2 && lead <= 0xF4)
            return at + (lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : 4);
        if (lead != '&' || text_.compare(at, 2, "&#") != 0 || at + 2 >= text_.size())
            return at + 1;
        const bool hex = text_[at + 2] == 'x';
        const size_t semicolon = text_.find(';', at + (hex ? 3 : 2));
        if (semicolon == std::string::npos)
            return kGivesUp;
        for (size_t digit = semicolon - 1; text_[digit] != (hex ? 'x' : '#'); --digit) {
            const auto c = static_cast<unsigned char>(text_[digit]);
            if (!(hex ? std::isxdigit(c) : std::isdigit(c)))
                return kGivesUp;
        }
        return semicolon + 1;
    }

    // Where a run of text or a quoted value ends: at the first end character
    // found where a character starts.
    size_t TextEnd(size_t at, char end) const
    {
        while (at < text_.size() && text_[at] != end)
            if ((at = CharEnd(at)) == kGivesUp)
                return kGivesUp;
        return at < text_.size() ? at : kGivesUp;
    }

    // A name, '=' and a value: quoted, or up to a blank, '/' or '>'.
    size_t AttributeEnd(size_t at) const
    {
        if (!IsNameStart(text_[at]))
            return kGivesUp;
        at = SkipBlanks(NameEnd(at));
        if (at >= text_.size() || text_[at] != '=')
            return kGivesUp;
        at = SkipBlanks(at + 1);
        if (at >= text_.size())
            return kGivesUp;
        const char quote = text_[at];
        if (quote == '"' || quote == '\'')
            return Past(TextEnd(at + 1, quote));
        for (; at < text_.size() && !IsBlank(text_[at]) && text_[at] != '/' && text_[at] != '>'; ++at)
            if (text_[at] == '"' || text_[at] == '\'')
                return kGivesUp;
        return at;
    }

    // The tag of an element whose name starts at at; opened unless it ends
    // with "/>".
    size_t ElementTagEnd(size_t at, bool& opened) const
    {
        for (at = NameEnd(at);;) {
            at = SkipBlanks(at);
            if (at >= text_.size())
                return kGivesUp;
            if (text_[at] == '/')
                return text_.compare(at, 2, "/>") == 0 ? at + 2 : kGivesUp;
            if (text_[at] == '>') {
                opened = true;
                return at + 1;
            }
            if ((at = AttributeEnd(at)) == kGivesUp)
                return kGivesUp;
        }
    }

    // "<?xml" in any case: up to the first '>' outside the quoted value of a
    // version, encoding or standalone attribute.
    size_t DeclarationEnd(size_t at) const
    {
        for (at += 5; at < text_.size() && text_[at] != '>';) {
            at = SkipBlanks(at);
            if (at >= text_.size())
                return kGivesUp;
            if (StartsWith(at, "version") || StartsWith(at, "encoding") || StartsWith(at, "standalone")) {
                if ((at = AttributeEnd(at)) == kGivesUp)
                    return kGivesUp;
            } else {
                while (at < text_.size() && text_[at] != '>' && !IsBlank(text_[at]))
                    ++at;
            }
        }
        return Past(at < text_.size() ? at : std::string::npos);
    }

    // The node that starts at at ('<'), told apart as TinyXML tells its kinds
    // apart. The first declaration of the document decides whether the rest
    // is read as UTF-8.
    size_t NodeEnd(size_t at, bool topLevel, bool& opened)
    {
        if (StartsWith(at, "<?xml")) {
            at = DeclarationEnd(at);
            if (topLevel && !encodingDecided_) {
                utf8_ = utf8AfterDeclaration_;
                encodingDecided_ = true;
            }
            return at;
        }
        if (text_.compare(at, 4, "<!--") == 0)
            return SkipXmlConstruct(text_, at + 4, "-->");
        if (text_.compare(at, 9, "<![CDATA[") == 0)
            return SkipXmlConstruct(text_, at + 9, "]]>");
        if (at + 1 < text_.size() && IsNameStart(text_[at + 1]))
            return ElementTagEnd(at + 1, opened);
        // "<!", other "<?" and whatever else: up to the first '>'.
        return Past(text_.find('>', at + 1));
    }

    const std::string& text_;
    const bool utf8AfterDeclaration_;
    bool utf8_ = false;
    bool encodingDecided_ = false;
};

}  // namespace

size_t XmlNestingDepth(const std::string& text, size_t limit, TiXmlEncoding encoding)
{
    // Whether a declaration's encoding makes TinyXML read the rest as UTF-8
    // is not worked out here: the deeper of the two readings counts.
    const size_t asUtf8 = TinyXmlReading(text, encoding, true).Depth(limit);
    return std::max(asUtf8, TinyXmlReading(text, encoding, false).Depth(limit));
}

bool ParseXmlText(TiXmlDocument& document, const std::string& text, size_t maxDepth, TiXmlEncoding encoding)
{
    document.Clear();
    if (XmlNestingDepth(text, maxDepth, encoding) > maxDepth)
        return false;
    // TinyXML stops at the first zero byte but may step over it inside a
    // UTF-8 sequence: a few more keep it within the copy.
    std::string padded = text;
    padded.append(8, '\0');
    document.Parse(padded.c_str(), nullptr, encoding);
    return !document.Error();
}

}  // namespace haulmark
