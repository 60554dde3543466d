#include "ui/console/ProgressLine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ui/ScreenLines.h"
#include "ui/console/TerminalText.h"

namespace haulmark {

namespace {

constexpr size_t kMinBarCells = 10;
constexpr size_t kMaxBarCells = 30;
// Below this many usable columns the bar would leave no room for the rest.
constexpr size_t kLeastColumnsForBar = 24;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// "[=====>    ]" with cells between the brackets.
std::string Bar(int percent, size_t cells)
{
    const size_t filled = size_t(percent) * cells / 100;
    std::string bar = "[";
    if (filled > 0)
        bar += std::string(filled - 1, '=') + (filled == cells ? '=' : '>');
    bar += std::string(cells - filled, ' ');
    return bar + "]";
}

std::string Percent(int percent)
{
    char text[16];
    std::snprintf(text, sizeof text, "%3d%%", percent);
    return text;
}

// text with every run of digits as one "#".
std::string WithoutNumbers(const std::string& text)
{
    std::string shape;
    for (size_t at = 0; at < text.size(); ++at) {
        if (!IsDigit(text[at]))
            shape += text[at];
        else if (at == 0 || !IsDigit(text[at - 1]))
            shape += '#';
    }
    return shape;
}

// "(N%)" somewhere in text.
bool CarriesPercentage(const std::string& text)
{
    for (size_t open = text.find('('); open != std::string::npos; open = text.find('(', open + 1)) {
        size_t at = open + 1;
        while (at < text.size() && IsDigit(text[at]))
            ++at;
        if (at > open + 1 && text.compare(at, 2, "%)") == 0)
            return true;
    }
    return false;
}

}  // namespace

std::string ProgressLineText(const ProgressLineContent& content, size_t columns)
{
    const size_t usable = columns > 0 ? columns - 1 : 0;
    const int percent = std::clamp(content.percent, 0, 100);
    std::string head;
    if (usable >= kLeastColumnsForBar)
        head = Bar(percent, std::clamp(usable / 4, kMinBarCells, kMaxBarCells)) + " ";
    head += Percent(percent);
    // The bar and the percent are ASCII; the texts after them are cut first.
    if (head.size() >= usable)
        return head.substr(0, usable);
    std::string texts;
    for (const std::string* text : {&content.size, &content.status})
        if (!text->empty())
            texts += "  " + SafeForTerminal(OneLine(*text));
    return head + FitColumns(texts, usable - head.size());
}

bool StatusUpdatesInPlace(const std::string& status, const std::string& previous)
{
    if (status.empty() || CarriesPercentage(status))
        return true;
    return WithoutNumbers(status) == WithoutNumbers(previous);
}

}  // namespace haulmark
