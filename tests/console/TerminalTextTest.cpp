/*
 * Table-driven checks of the console text helpers. SafeForTerminal turns anything a terminal could
 * act on into visible \xNN text. TerminalColumns and FitColumns measure and cut text by screen
 * columns. ProgressLineText lays out one progress line for a given width, and StatusUpdatesInPlace
 * decides whether a status text may overwrite the previous one. Each case runs under SCOPED_TRACE,
 * so a failure names the case that broke.
 */
#include <gtest/gtest.h>

#include "ui/console/ProgressLine.h"
#include "ui/console/TerminalText.h"

namespace haulmark {
namespace {

// Each byte that is escaped becomes a backslash, x and two lowercase hex digits. Valid multibyte
// sequences are kept whole unless they encode a control, as the C1 and bidirectional cases show;
// those are escaped byte by byte. Bytes that begin no valid sequence, cut sequences, overlong
// forms, surrogates and values past U+10FFFF are escaped one byte at a time.
TEST(TerminalText, EscapesWhatCouldSteerATerminal)
{
    // A case pairs its trace name with the raw text and the output expected from it.
    struct Case {
        const char* name;
        std::string text;
        std::string safe;
    };
    const std::vector<Case> cases = {
        {"plain ASCII", "Tool 2.0 (x86)", "Tool 2.0 (x86)"},
        {"UTF-8 letters, wide ones and emoji", "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
         "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        {"a backslash stays", "C:\\x1b", "C:\\x1b"},
        {"escape sequences", "\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {"line breaks, tab, backspace, NUL", std::string("a\nb\rc\td\be\0f", 11), "a\\x0ab\\x0dc\\x09d\\x08e\\x00f"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 controls as UTF-8", "\xc2\x9b" "31m\xc2\x85", "\\xc2\\x9b31m\\xc2\\x85"},
        {"C1 controls as raw bytes", "\x9b" "31m", "\\x9b31m"},
        {"bidirectional overrides and isolates", "a\xe2\x80\xae" "b\xe2\x81\xa6" "c\xe2\x80\x8f", 
         "a\\xe2\\x80\\xaeb\\xe2\\x81\\xa6c\\xe2\\x80\\x8f"},
        {"bytes that start nothing", "\xff\xfe\x80", "\\xff\\xfe\\x80"},
        {"a sequence cut at the end", "ab\xe6\x97", "ab\\xe6\\x97"},
        {"a sequence cut by ASCII", "\xe6\x97" "a", "\\xe6\\x97a"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The first check pins the exact escaping for each input.
        EXPECT_EQ(SafeForTerminal(test.text), test.safe);
        // The second check requires idempotence: escaped output contains only a backslash, x and
        // hex digits where something was escaped, and the "a backslash stays" case shows that such
        // text is left unchanged, so escaping twice never doubles the backslashes.
        EXPECT_EQ(SafeForTerminal(test.safe), test.safe);  // safe text stays as it is
    }
}

// The mark "..." takes three columns and is added only when it leaves room for some text.
// "abcdefg" in 6 keeps three letters plus the mark. "abcdef" in 3 is cut to "abc" with no mark. A
// wide character is never split. nihongo plus "x" takes 7 columns, and in a room of 6 one
// two-column character plus the mark uses 5 columns, because a second character would need 7.
TEST(TerminalText, MeasuresAndCutsByColumns)
{
    struct Case {
        std::string text;
        size_t columns;  // what the text takes
        size_t room;
        std::string fitted;
    };
    const std::string nihongo = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // three wide characters
    const std::vector<Case> cases = {
        {"abcdef", 6, 6, "abcdef"},
        {"abcdefg", 7, 6, "abc..."},
        {"abcdef", 6, 3, "abc"},  // no room for the mark
        {"abcdef", 6, 0, ""},
        {"Caf\xc3\xa9 \xd0\x96", 6, 6, "Caf\xc3\xa9 \xd0\x96"},
        {nihongo, 6, 6, nihongo},
        {nihongo + "x", 7, 6, "\xe6\x97\xa5..."},  // a wide character is not split
        {nihongo, 6, 3, "\xe6\x97\xa5"},
        {"\xf0\x9f\x98\x80!", 3, 2, "\xf0\x9f\x98\x80"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text + " in " + std::to_string(test.room));
        EXPECT_EQ(TerminalColumns(test.text), test.columns);
        EXPECT_EQ(FitColumns(test.text, test.room), test.fitted);
        // The invariant that holds for every case: fitted text never takes more columns than the
        // room given.
        EXPECT_LE(TerminalColumns(FitColumns(test.text, test.room)), test.room);
    }
}

// Lines always end at least one column short of the width. At 24 columns the bar goes, and " 45%"
// (4) plus "  30 MB" (7) plus "  " (2) plus "5 minut..." (10) makes 23. At 5 columns the percent
// alone (4) fits, at 4 it loses its sign, and at 1 or 0 nothing is left. Percent is clamped, so
// 150 shows 100 and -5 shows 0. The bar grows with the width: 10 cells at 41 columns and 30 at
// 200.
TEST(ProgressLine, FitsTheWidthLeavingTheLastColumn)
{
    const std::string remaining = "5 minutes remaining. (45%) 13.5 MB of 30 MB";
    struct Case {
        int percent;
        std::string size, status;
        size_t columns;
        std::string line;
    };
    const std::vector<Case> cases = {
        {45, "30 MB", remaining, 80, "[=======>           ]  45%  30 MB  " + remaining},
        {45, "30 MB", remaining, 60, "[=====>        ]  45%  30 MB  5 minutes remaining. (45%)..."},
        {0, "30 MB", "", 80, "[                   ]   0%  30 MB"},
        {100, "", "Download complete.", 41, "[==========] 100%  Download complete."},
        {150, "", "", 41, "[==========] 100%"},
        {-5, "", "", 41, "[          ]   0%"},
        {7, "1 KB", "", 200, "[=>" + std::string(28, ' ') + "]   7%  1 KB"},
        // Narrow: no bar, then the texts cut, then the percent, then nothing at all.
        {45, "30 MB", remaining, 24, " 45%  30 MB  5 minut..."},
        {45, "30 MB", remaining, 5, " 45%"},
        {45, "30 MB", remaining, 4, " 45"},
        {45, "30 MB", remaining, 1, ""},
        {45, "30 MB", remaining, 0, ""},
        // Texts from outside are made safe and kept to one line.
        {1, "1 MB", "a\nb\x1b[2J", 40, "[          ]   1%  1 MB  a / b\\x1b[2J"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.percent) + "% in " + std::to_string(test.columns));
        // The brace list fills the percent, size and status fields in that order.
        const std::string line = ProgressLineText({test.percent, test.size, test.status}, test.columns);
        EXPECT_EQ(line, test.line);
        // Taking max with 1 lets the 0-column case still check "less than" against 1, since an
        // empty line has 0 columns.
        EXPECT_LT(TerminalColumns(line), std::max<size_t>(test.columns, 1));
    }
}

// A status updates in place when it is empty, or when it is a remaining-time text with a "(NN%)"
// figure. A retry countdown updates in place only when the previous text is the same message with
// a different count. A countdown after an empty or different status, "Please Wait." after nothing,
// "(50 %)" with a space and "(%)" with no digits all print as a new status.
TEST(ProgressLine, StatusTextsThatOnlyUpdateIt)
{
    struct Case {
        std::string status, previous;
        bool inPlace;
    };
    const std::vector<Case> cases = {
        {"", "Please Wait.", true},
        {"5 minutes remaining. (45%) 13.5 MB of 30 MB", "", true},
        {"Under a minute remaining. (99%) 29.7 MB of 30 MB", "1 minute remaining. (98%) 29.4 MB of 30 MB", true},
        {"Connection lost. Retrying in 4 s.", "Connection lost. Retrying in 5 s.", true},
        {"The server is busy (503). Retrying in 9 s.", "The server is busy (503). Retrying in 10 s.", true},
        {"Connection lost. Retrying in 5 s.", "", false},
        {"Connection lost. Retrying in 5 s.", "2 minutes remaining. (40%) 12 MB of 30 MB", false},
        {"Download complete. Click 'Install' to continue.", "Under a minute remaining. (100%) 30 MB of 30 MB", false},
        {"Please Wait.", "", false},
        {"Half done (50 %)", "", false},
        {"Odd (%)", "", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.status + " after " + test.previous);
        EXPECT_EQ(StatusUpdatesInPlace(test.status, test.previous), test.inPlace);
    }
}

}  // namespace
}  // namespace haulmark
