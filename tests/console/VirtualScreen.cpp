/*
 * Models the screen a terminal would show for the front end's output. Feed appends bytes to
 * pending_ and calls Handle at each position. Handle dispatches to carriage return, newline,
 * escape or character handling, and each returns the number of bytes it consumed, or 0 when a
 * sequence is still incomplete, so a tail waits for the next Feed. Characters are decoded and
 * measured by the C library under a UTF-8 locale set for the calling thread only. Put writes them
 * into rows of cells, and everything outside the supported set is recorded in faults_ with its
 * bytes in hex.
 */
#include "console/VirtualScreen.h"

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <locale.h>

namespace haulmark::test {

namespace {

// Each byte becomes two lowercase hex digits and a space, so "ab" gives "61 62 ". hex[4] holds the
// two digits, the space and the terminator.
std::string Hex(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", byte);
        text += hex;
    }
    return text;
}

// Code points that reorder the text around them instead of showing.
bool IsBidiControl(wchar_t c)
{
    // These ranges are the marks, embeddings, overrides and isolates, all checked explicitly.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The C library's UTF-8 conversion and widths for the calling thread, while the object lives.
class Utf8Locale {
public:
    // uselocale changes only the calling thread's locale, so Feed can run on any thread without
    // touching the process-wide setting. If newlocale fails, locale_ stays 0 and nothing is
    // switched.
    Utf8Locale() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0)))
    {
        if (locale_)
            previous_ = ::uselocale(locale_);
    }
    // The previous thread locale is restored before the new one is freed, so the thread never uses
    // a freed locale.
    ~Utf8Locale()
    {
        if (locale_) {
            ::uselocale(previous_);
            ::freelocale(locale_);
        }
    }
    explicit operator bool() const { return locale_ != locale_t(0); }

private:
    locale_t locale_;
    locale_t previous_ = locale_t(0);
};

}  // namespace

// rows_ starts with one row, which is given columns_ blank cells here.
VirtualScreen::VirtualScreen(size_t columns) : columns_(columns)
{
    rows_[0].assign(columns_, " ");
}

void VirtualScreen::Feed(const std::string& bytes)
{
    // The locale lives only for this call, so mbrtowc and wcwidth in the handlers see UTF-8.
    // Without it the bytes are dropped and only the fault is recorded.
    Utf8Locale utf8;
    if (!utf8) {
        faults_.push_back("no C.UTF-8 locale to read the output with");
        return;
    }
    pending_ += bytes;
    size_t at = 0;
    while (at < pending_.size()) {
        // A return of 0 means a sequence is cut at the end of pending_. The loop stops there, and
        // only the handled prefix is erased, keeping the cut bytes for the next Feed.
        const size_t handled = Handle(at);
        if (handled == 0)
            break;
        at += handled;
    }
    pending_.erase(0, at);
}

// Shrinking cuts each row's cells, and growing pads them with blanks. The cursor may sit at
// columns_ (just past the last cell), so it is clamped to that value and not to columns_ - 1.
void VirtualScreen::Resize(size_t columns)
{
    columns_ = columns;
    for (auto& row : rows_)
        row.resize(columns_, " ");
    if (column_ > columns_)
        column_ = columns_;
}

size_t VirtualScreen::Handle(size_t at)
{
    const char c = pending_[at];
    if (c == '\r') {
        column_ = 0;
        return 1;
    }
    if (c == '\n') {
        // A newline only moves down, and the column is kept, so "\r\n" is needed to start a row at
        // its beginning. Moving past the last row appends one, because the screen never scrolls.
        if (++row_ == rows_.size())
            rows_.emplace_back(columns_, " ");
        return 1;
    }
    if (c == '\033')
        return HandleEscape(at);
    return HandleCharacter(at);
}

size_t VirtualScreen::HandleEscape(size_t at)
{
    // An escape needs three bytes to be judged. With fewer, 0 leaves it pending.
    if (pending_.size() - at < 3)
        return 0;
    if (pending_.compare(at, 3, "\033[A") == 0) {
        if (row_ > 0)
            --row_;
        return 3;
    }
    // An unknown sequence faults and consumes only the escape byte, so the rest is then read as
    // characters. For example, "\033[2J" records one fault and then prints "[2J".
    if (pending_.compare(at, 3, "\033[K") != 0) {
        Fault("an escape sequence other than erasing to the end of the line or a row up", at, 3);
        return 1;
    }
    // The cells are erased from the cursor to the row's end, and the cursor stays where it is.
    for (size_t column = column_; column < columns_; ++column)
        rows_[row_][column] = " ";
    return 3;
}

size_t VirtualScreen::HandleCharacter(size_t at)
{
    std::mbstate_t state{};
    wchar_t c = 0;
    // A fresh mbstate_t for each character is enough because pending_ is always decoded from the
    // start of a character. A return of -2 means an incomplete sequence, so 0 waits for more
    // bytes.
    const size_t length = std::mbrtowc(&c, pending_.data() + at, pending_.size() - at, &state);
    if (length == size_t(-2))
        return 0;
    // An invalid byte, or a NUL (return 0), is faulted and skipped alone, so decoding resumes at
    // the very next byte.
    if (length == size_t(-1) || length == 0) {
        Fault("a byte that is no UTF-8 character", at, 1);
        return 1;
    }
    const int width = ::wcwidth(c);
    // wcwidth is negative for non-printable characters such as C0 and C1 controls. Bidirectional
    // controls are faulted whatever width it reports.
    if (width < 0 || IsBidiControl(c)) {
        Fault("a control character", at, length);
        return length;
    }
    Put(pending_.substr(at, length), size_t(width));
    return length;
}

void VirtualScreen::Put(const std::string& character, size_t width)
{
    // A zero-width character is appended to the cell before the cursor, so Rows shows it joined to
    // that character. At column 0 it is dropped.
    if (width == 0) {
        // Combines with the character before it.
        if (column_ > 0)
            rows_[row_][column_ - 1] += character;
        return;
    }
    // A character that would cross the right edge wraps whole. The row it leaves is recorded
    // first, as it stands. For example, with 6 columns, a wide character at column 5 needs 7 and
    // goes to the next row.
    if (column_ + width > columns_) {
        wrapped_.push_back(CursorRow());
        column_ = 0;
        if (++row_ == rows_.size())
            rows_.emplace_back(columns_, " ");
    }
    rows_[row_][column_] = character;
    // A wide character's further cells hold "", so joining the cells gives the character once and
    // each row still has columns_ cells.
    for (size_t extra = 1; extra < width; ++extra)
        rows_[row_][column_ + extra] = "";
    column_ += width;
    if (column_ == columns_)
        lastColumnUsed_ = true;
}

void VirtualScreen::Fault(const std::string& what, size_t at, size_t length)
{
    faults_.push_back(what + ": " + Hex(pending_.substr(at, length)));
}

std::vector<std::string> VirtualScreen::Rows() const
{
    std::vector<std::string> rows;
    for (const auto& cells : rows_) {
        std::string text;
        for (const std::string& cell : cells)
            text += cell;
        // If a row is all blank, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
        // whole row is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

std::string VirtualScreen::CursorRow() const { return Rows()[row_]; }

}  // namespace haulmark::test
