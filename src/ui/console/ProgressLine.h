#pragma once

#include <cstddef>
#include <string>

namespace haulmark {

// The one line a terminal shows at its bottom while the window is up, and
// which status texts belong in it rather than above it.

// What the progress line shows, as the window's controls hold it.
struct ProgressLineContent {
    int percent = 0;     // the progress bar's position, 0 to 100
    std::string size;    // the size label
    std::string status;  // the status line: the time remaining, a countdown, ...
};

// The line for a terminal columns wide: "[=====>    ]  45%  SIZE  STATUS".
// Texts are made safe and kept to one line; the whole is cut to leave the
// last column free, so that the cursor never wraps to the next row. The bar
// shrinks with the width and goes below 25 columns.
std::string ProgressLineText(const ProgressLineContent& content, size_t columns);

// True when a new status text updates what the progress line shows instead
// of being news to print above it: nothing, a progress report (it carries
// its percentage as "(N%)"), or the previous text with other numbers in it
// (a countdown).
bool StatusUpdatesInPlace(const std::string& status, const std::string& previous);

}  // namespace haulmark
