#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace haulmark {

// A terminal as lines that scroll up and one line at the bottom that is
// redrawn in place ("\r", erase to the end of the line, the new text). A line
// printed while the bottom line is shown takes its place and the bottom line
// is gone until it is drawn again, so that it always stays below.
// Everything written is made safe for the terminal first.
class TerminalScreen {
public:
    explicit TerminalScreen(std::FILE* output) : output_(output) {}

    // True when output is a terminal that understands "\r" and erasing to the
    // end of the line (TERM is not "dumb").
    static bool Drawable(std::FILE* output);

    // The terminal's width now; 80 when it does not tell.
    size_t Columns() const;

    void PrintLine(const std::string& line);
    // Draws text, which fits the width, in place of the bottom line.
    void DrawBottom(const std::string& text);
    void EraseBottom();
    // Leaves the bottom line where it is as an ordinary line.
    void KeepBottom();
    // The terminal echoed typing after the bottom line, which took typedColumns
    // at most: with a line break the cursor went to the next row. The bottom
    // line's row is taken back (the cursor returns and erases it) when the
    // typing fitted on it and there was one line break; else it is left as
    // it is. The bottom line is not shown afterwards.
    void TypedAfterBottom(size_t typedColumns, size_t lineBreaks);

    bool BottomShown() const { return bottomShown_; }
    const std::string& Bottom() const { return bottom_; }

private:
    void Write(const std::string& bytes);

    std::FILE* const output_;
    bool bottomShown_ = false;
    std::string bottom_;  // what the bottom line shows, when shown
};

}  // namespace haulmark
