#include "common/ValueTextCheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "xml/XmlText.h"

namespace haulmark::tool {

namespace {

// Values are the content of the root's children.
constexpr size_t kValueDepth = 2;
constexpr unsigned long kLastCodePoint = 0x10FFFF;
const char* const kNamedReferences[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
// Byte sequences TinyXML skips as blanks in UTF-8 mode: the byte order mark
// and two non-characters.
const char* const kUtf8Marks[] = {"\xEF\xBB\xBF", "\xEF\xBF\xBE", "\xEF\xBF\xBF"};

size_t LineAt(const std::string& text, size_t at)
{
    return 1 + size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
}

bool IsBlank(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }

bool IsBlankOnly(const std::string& text, size_t from, size_t to, bool utf8)
{
    for (size_t at = from; at < to;) {
        if (IsBlank(text[at])) {
            ++at;
            continue;
        }
        const auto mark = std::find_if(std::begin(kUtf8Marks), std::end(kUtf8Marks),
                                       [&](const char* m) { return text.compare(at, 3, m) == 0; });
        if (!utf8 || mark == std::end(kUtf8Marks) || at + 3 > to)
            return false;
        at += 3;
    }
    return true;
}

// How many bytes TinyXML takes for a character starting with lead in UTF-8
// mode, whatever follows.
size_t Utf8Length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

unsigned DigitValue(char c)
{
    const int lower = std::tolower(static_cast<unsigned char>(c));
    return std::isdigit(lower) ? unsigned(lower - '0') : unsigned(lower - 'a' + 10);
}

// Why TinyXML would not read the reference that starts at text[at] ('&')
// as written; empty when it would. next is set past the reference.
std::string ReferenceProblem(const std::string& text, size_t at, bool utf8, size_t& next)
{
    next = at + 1;
    for (const char* named : kNamedReferences)
        if (text.compare(at, std::strlen(named), named) == 0) {
            next = at + std::strlen(named);
            return "";
        }
    if (text.compare(at, 2, "&#") != 0)
        return "an '&' that starts no reference (write &amp;)";
    const bool hex = text.compare(at, 3, "&#x") == 0;
    const size_t digits = at + (hex ? 3 : 2);
    size_t end = digits;
    unsigned long code = 0;
    for (; end < text.size(); ++end) {
        const auto c = static_cast<unsigned char>(text[end]);
        if (!(hex ? std::isxdigit(c) : std::isdigit(c)))
            break;
        code = std::min(code * (hex ? 16 : 10) + DigitValue(char(c)), kLastCodePoint + 1);
    }
    if (end == digits || end == text.size() || text[end] != ';')
        return "a character reference that is not written as one";
    next = end + 1;
    if (code == 0 || code > kLastCodePoint || (code >= 0xD800 && code <= 0xDFFF))
        return "a character reference to no character";
    if (code > 0x7F && !utf8)
        return "a character reference above 127 in a document not read as UTF-8 (write the character "
               "itself, or declare encoding=\"UTF-8\")";
    return "";
}

// The first reference or (in UTF-8 mode) cut byte sequence in text[from,
// to) that TinyXML would not read as written, as "line N: why".
std::string CharacterProblem(const std::string& text, size_t from, size_t to, bool utf8)
{
    for (size_t at = from; at < to;) {
        size_t next = at + (utf8 ? Utf8Length(static_cast<unsigned char>(text[at])) : 1);
        std::string why;
        if (text[at] == '&')
            why = ReferenceProblem(text, at, utf8, next);
        else if (next > to || !std::all_of(text.begin() + std::ptrdiff_t(at + 1), text.begin() + std::ptrdiff_t(next),
                                           IsContinuation))
            why = "a byte sequence that is not UTF-8";
        if (!why.empty())
            return "line " + std::to_string(LineAt(text, at)) + ": " + why;
        at = next;
    }
    return "";
}

struct Markup {
    size_t end = 0;        // just past it
    bool element = false;  // a start tag, or an empty element's tag
    bool opened = false;   // a start tag: content follows
};

// The markup that starts at text[at] ('<'), told apart as TinyXML tells its
// kinds apart; depth counts the elements open after it.
Markup SkipMarkup(const std::string& text, size_t at, size_t& depth)
{
    Markup markup;
    if (text.compare(at, 4, "<!--") == 0) {
        markup.end = SkipXmlConstruct(text, at + 4, "-->");
    } else if (text.compare(at, 9, "<![CDATA[") == 0) {
        markup.end = SkipXmlConstruct(text, at + 9, "]]>");
    } else if (strncasecmp(text.c_str() + at, "<?xml", 5) == 0) {
        markup.end = SkipXmlConstruct(text, at + 5, "?>");
    } else if (text.compare(at, 2, "<!") == 0 || text.compare(at, 2, "<?") == 0) {
        markup.end = SkipXmlConstruct(text, at + 2, ">");
    } else if (text.compare(at, 2, "</") == 0) {
        depth -= depth > 0 ? 1 : 0;
        markup.end = SkipXmlConstruct(text, at + 2, ">");
    } else {
        bool selfClosing = false;
        markup.end = SkipXmlTag(text, at + 1, selfClosing);
        markup.element = true;
        markup.opened = !selfClosing;
        depth += markup.opened ? 1 : 0;
    }
    return markup;
}

// Why a run of text between markup would be read otherwise than written.
std::string TextRunProblem(const std::string& text, size_t from, size_t to, size_t depth, bool afterStartTag,
                           bool utf8)
{
    if (from == to)
        return "";
    const std::string line = "line " + std::to_string(LineAt(text, from)) + ": ";
    const bool blank = IsBlankOnly(text, from, to, utf8);
    if (depth == 0 && !blank)
        return line + "text outside the root element";
    // TinyXML drops a blank-only run next to markup. One blank as the whole
    // value is stored as one blank all the same.
    const bool wholeSingleBlank =
        afterStartTag && to - from == 1 && text[from] == ' ' && text.compare(to, 2, "</") == 0;
    if (depth == kValueDepth && blank && !wholeSingleBlank)
        return line + "blanks between the markup of a value would be lost (put them inside a CDATA section, or "
                      "remove them)";
    return CharacterProblem(text, from, to, utf8);
}

}  // namespace

std::string FindUnfaithfulValueText(const std::string& text, bool utf8)
{
    size_t depth = 0;
    bool afterStartTag = false;
    for (size_t at = 0; at < text.size();) {
        const size_t markup = std::min(text.find('<', at), text.size());
        std::string problem = TextRunProblem(text, at, markup, depth, afterStartTag, utf8);
        if (!problem.empty() || markup == text.size())
            return problem;
        const Markup skipped = SkipMarkup(text, markup, depth);
        // Attribute values are read with references too.
        if (skipped.element && !(problem = CharacterProblem(text, markup, skipped.end, utf8)).empty())
            return problem;
        afterStartTag = skipped.opened;
        at = skipped.end;
    }
    return "";
}

bool ReadsAsUtf8(const std::string& text, const char* declaredEncoding)
{
    if (text.compare(0, 3, kUtf8Marks[0]) == 0)
        return true;
    return declaredEncoding &&
           (!*declaredEncoding || strncasecmp(declaredEncoding, "UTF-8", 5) == 0 ||
            strncasecmp(declaredEncoding, "UTF8", 4) == 0);
}

}  // namespace haulmark::tool
