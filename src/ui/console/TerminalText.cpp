/*
 * Turns text from outside into UTF-8 a terminal only shows, and measures and cuts that text in
 * columns. DecodeAt reads one well-formed sequence at a time. SafeForTerminal keeps each sequence
 * or writes its bytes out as "\xNN". TerminalColumns and FitColumns walk already safe text with
 * CharacterAt, counting each character as one column or two. FitColumns uses the same measure, so
 * a line it cuts never measures wider than asked.
 */
#include "ui/console/TerminalText.h"

#include <cstdio>

namespace haulmark {

namespace {

// Continuation bytes have the form 10xxxxxx.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[at], with its code
// point; 0 when the bytes there are no such sequence.
size_t DecodeAt(const std::string& text, size_t at, char32_t& codePoint)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 fall to the else branch, since they could only start overlong
        // two-byte forms.
        length = 2, least = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the text's end is refused; at is below size, so the subtraction cannot
    // wrap.
    if (text.size() - at < length)
        return 0;
    for (size_t next = 1; next < length; ++next) {
        const unsigned char byte = static_cast<unsigned char>(text[at + next]);
        if (!IsContinuation(byte))
            return 0;
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        codePoint = codePoint << 6 | (byte & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // least refuses overlong forms (E0 80 80 gives 0, below 0x800); ED A0 80 gives the surrogate
    // 0xD800, and F4 90 80 80 lands past 0x10FFFF.
    if (codePoint < least || codePoint > 0x10FFFF || surrogate)
        return 0;
    return length;
}

// Code points a terminal acts on instead of showing, or that reorder what
// it shows around them.
bool SteersTerminal(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x061C ||
           codePoint == 0x200E || codePoint == 0x200F || (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void AppendEscaped(std::string& out, const std::string& text, size_t at, size_t length)
{
    for (size_t byte = at; byte < at + length; ++byte) {
        char escape[5];
        // Four characters and the terminator: byte 0x1B becomes "\x1b".
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[byte]));
        out += escape;
    }
}

size_t ColumnsOf(char32_t codePoint)
{
    // Escapes are plain ASCII, so each of their characters counts one.
    const bool narrow = codePoint < 0x7F || (codePoint >= 0xA0 && codePoint <= 0x2FF) ||
                        (codePoint >= 0x370 && codePoint <= 0x52F);
    return narrow ? 1 : 2;
}

// The length of the character at safeText[at] (a byte when it is no
// well-formed one, which safe text never holds) and its columns.
size_t CharacterAt(const std::string& safeText, size_t at, size_t& columns)
{
    char32_t codePoint = 0;
    const size_t length = DecodeAt(safeText, at, codePoint);
    // A byte that does not decode counts two columns and moves on by one byte.
    columns = length == 0 ? 2 : ColumnsOf(codePoint);
    return length == 0 ? 1 : length;
}

}  // namespace

std::string SafeForTerminal(const std::string& text)
{
    std::string safe;
    safe.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const size_t length = DecodeAt(text, at, codePoint);
        if (length == 0) {
            // Only the lead byte is escaped, so decoding starts again at the byte after it: a cut
            // E2 82 before "A" gives two escapes and the "A".
            AppendEscaped(safe, text, at, 1);
            ++at;
            continue;
        }
        if (SteersTerminal(codePoint))
            AppendEscaped(safe, text, at, length);
        else
            safe.append(text, at, length);
        at += length;
    }
    return safe;
}

size_t TerminalColumns(const std::string& safeText)
{
    size_t total = 0;
    for (size_t at = 0; at < safeText.size();) {
        size_t columns = 0;
        at += CharacterAt(safeText, at, columns);
        total += columns;
    }
    return total;
}

std::string FitColumns(const std::string& safeText, size_t columns)
{
    // Text that already fits comes back whole, without the mark.
    if (TerminalColumns(safeText) <= columns)
        return safeText;
    static const std::string kCutMark = "...";
    // At 3 columns or fewer the mark would take all the room, so the cut is bare; at 10 the text
    // gets 7 columns.
    const bool marked = columns > kCutMark.size();
    const size_t room = marked ? columns - kCutMark.size() : columns;
    size_t used = 0, at = 0;
    while (at < safeText.size()) {
        size_t width = 0;
        const size_t length = CharacterAt(safeText, at, width);
        // A two-column character with one column left stops the cut, so the line may end one
        // column short.
        if (used + width > room)
            break;
        used += width;
        at += length;
    }
    return safeText.substr(0, at) + (marked ? kCutMark : "");
}

}  // namespace haulmark
