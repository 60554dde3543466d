#include "app/ProgressDisplay.h"

#include <algorithm>
#include <cstdio>

namespace haulmark {

namespace {

constexpr int64_t kRefreshAfter = 50;

// Splits off the next 1024-unit; a remainder of 1023 would print as ".9"
// of the next unit, so it is carried into the count instead.
void DivideBy1024(uint64_t& count, uint64_t& remainder)
{
    remainder = count % 1024;
    count /= 1024;
    if (remainder == 1023) {
        remainder = 0;
        ++count;
    }
}

std::string TimeRemainingText(uint64_t remaining, int percent, const std::string& doneText,
                              const std::string& totalText)
{
    const long long minutes = static_cast<long long>(remaining / 60);
    const long long hours = minutes / 60;
    const char* done = doneText.c_str();
    const char* total = totalText.c_str();
    char text[160];
    if (remaining < 60)
        std::snprintf(text, sizeof text, "Under a minute remaining. (%d%%) %s of %s", percent, done, total);
    else if (remaining < 3600 && minutes == 1)
        std::snprintf(text, sizeof text, "%d minute remaining. (%d%%) %s of %s", 1, percent, done, total);
    else if (remaining < 3600)
        std::snprintf(text, sizeof text, "%lld minutes remaining. (%d%%) %s of %s", minutes, percent, done, total);
    else if (hours == 1)
        std::snprintf(text, sizeof text, "%d hour and %lld minutes remaining. (%d%%) %s of %s", 1, minutes - 60,
                      percent, done, total);
    else
        std::snprintf(text, sizeof text, "%lld hours and %lld minutes remaining. (%d%%) %s of %s", hours,
                      minutes - hours * 60, percent, done, total);
    return text;
}

}  // namespace

std::string FormatSize(uint64_t bytes)
{
    uint64_t count = bytes / 1024;
    uint64_t remainder = 0;
    const char* unit = " KB";
    if (count > 1024) {
        DivideBy1024(count, remainder);
        if (count < 1024) {
            unit = " MB";
        } else {
            DivideBy1024(count, remainder);
            unit = " GB";
        }
    }
    const int thousandths = static_cast<int>((static_cast<double>(remainder) + 0.5) * 0.9765625);
    std::string text = std::to_string(count);
    if (thousandths >= 100)
        text += "." + std::to_string(thousandths / 100);
    return text + unit;
}

void ProgressDisplay::UpdateProgress(FrontEnd& fe, DownloadSession& session, uint64_t done, uint64_t total,
                                     int64_t now)
{
    if (total == 0)
        return;
    // A report past the total (a server that sent more than it announced)
    // counts as complete rather than as more than 100 %.
    done = std::min(done, total);
    const int percent = static_cast<int>(
        std::min<uint64_t>(100, total > UINT64_MAX / 100 ? done / (total / 100) : done * 100 / total));
    session.percentDone = percent;

    // Time spent paused or waiting to try again is no transfer time, and a
    // download that began again from zero has a new speed.
    ProgressClock& clock = session.clock;
    if (clock.restartPending || done < clock.bytesAtTransferStart)
        clock.Begin(done, now);
    const int64_t elapsed = now - clock.transferStartTime;
    if (elapsed <= 0)
        return;
    fe.SetProgress(percent);

    // Called for every received chunk: the text is made only when it is shown.
    if (percent != lastShownPercent_ || refreshCounter_ > kRefreshAfter) {
        const uint64_t speed = (done - clock.bytesAtTransferStart) / static_cast<uint64_t>(elapsed);
        std::string text;
        if (speed > 0)
            text = TimeRemainingText((total - done) / speed, percent, FormatSize(done), FormatSize(total));
        fe.SetItemText(Control::Status, text);
        lastShownPercent_ = percent;
        refreshCounter_ = 0;
    } else {
        refreshCounter_ += elapsed;
    }
}

}  // namespace haulmark
