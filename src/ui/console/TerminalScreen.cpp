#include "ui/console/TerminalScreen.h"

#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ui/console/TerminalText.h"

namespace haulmark {

namespace {

constexpr size_t kDefaultColumns = 80;
// Back to the line's start, erase to its end.
constexpr const char* kClearLine = "\r\033[K";
constexpr const char* kCursorUp = "\033[A";

}  // namespace

bool TerminalScreen::Drawable(std::FILE* output)
{
    const char* term = std::getenv("TERM");
    return ::isatty(::fileno(output)) == 1 && !(term && std::strcmp(term, "dumb") == 0);
}

// Asked again each time, so that a resized window is followed at the next draw.
size_t TerminalScreen::Columns() const
{
    winsize size{};
    if (::ioctl(::fileno(output_), TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return kDefaultColumns;
    return size.ws_col;
}

void TerminalScreen::PrintLine(const std::string& line)
{
    Write((bottomShown_ ? kClearLine : "") + SafeForTerminal(line) + "\n");
    bottomShown_ = false;
}

void TerminalScreen::DrawBottom(const std::string& text)
{
    bottom_ = SafeForTerminal(text);
    Write(kClearLine + bottom_);
    bottomShown_ = true;
}

void TerminalScreen::EraseBottom()
{
    if (!bottomShown_)
        return;
    Write(kClearLine);
    bottomShown_ = false;
}

void TerminalScreen::KeepBottom()
{
    if (!bottomShown_)
        return;
    Write("\n");
    bottomShown_ = false;
}

void TerminalScreen::TypedAfterBottom(size_t typedColumns, size_t lineBreaks)
{
    if (!bottomShown_ || lineBreaks == 0)
        return;
    // A character in the last column does not wrap until another one follows.
    if (lineBreaks == 1 && TerminalColumns(bottom_) + typedColumns <= Columns())
        Write(std::string(kCursorUp) + kClearLine);
    bottomShown_ = false;
}

void TerminalScreen::Write(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), output_);
    std::fflush(output_);
}

}  // namespace haulmark
