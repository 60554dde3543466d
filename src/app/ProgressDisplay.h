#pragma once

#include <cstdint>
#include <string>

#include "app/DownloadSession.h"
#include "app/FrontEnd.h"

namespace haulmark {

// A byte count as the status line shows it: "25.8 MB", "1023 KB", "4 GB".
std::string FormatSize(uint64_t bytes);

// The progress bar and the time-remaining line of the main window.
class ProgressDisplay {
public:
    // For each progress report (worker thread) and once with (total, total)
    // at completion. now: seconds, as time() gives them. Sets
    // session.percentDone, the bar and the status line.
    void UpdateProgress(FrontEnd& fe, DownloadSession& session, uint64_t done, uint64_t total, int64_t now);
    // The status line showed something else: the next update writes it anew.
    void Invalidate() { lastShownPercent_ = -1; }

private:
    int lastShownPercent_ = 0;  // throttle of the status line
    int64_t refreshCounter_ = 50;
};

}  // namespace haulmark
