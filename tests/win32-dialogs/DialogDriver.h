#pragma once

// Drives the dialogs of this thread while a modal call runs: a thread timer
// takes one step per tick, as a person at the keyboard would. Keys go to the
// control with the focus as posted messages, through the dialog manager's
// own keyboard handling (Tab, Return, Escape, Space).

#include <functional>
#include <string>
#include <vector>

#include "platform/windows/Win32.h"

namespace haulmark::test {

// The enabled, visible dialog window of this thread: a message box above a
// dialog hides the dialog behind it. Null when there is none.
HWND ActiveDialog();
// Its caption.
std::string WindowTextOf(HWND window);

// What a step does; false: not yet (the window it waits for is not up), try
// again on the next tick.
using Step = std::function<bool()>;

Step Key(UINT virtualKey);                      // to the control with the focus
Step Type(const std::string& text);             // characters to the control with the focus
Step Click(int id);                             // a button by its id, as a mouse click does
Step CloseBox();                                // the caption's close box
Step WaitFor(const std::string& caption);       // until the active dialog has this caption
Step WaitForButton(int id);                     // until the active dialog has this button
Step Do(std::function<void(HWND dialog)> act);  // anything, on the active dialog

// Runs the steps while run() runs a modal dialog. The steps that were not
// taken within a few seconds count as failed; the dialogs left open are then
// cancelled so that run() returns.
class DialogDriver {
public:
    explicit DialogDriver(std::vector<Step> steps);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // True when every step was taken.
    bool Finished() const { return !gaveUp_ && next_ == steps_.size(); }
    size_t StepsTaken() const { return next_; }

private:
    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD);
    void Tick();

    std::vector<Step> steps_;
    size_t next_ = 0;
    unsigned ticksOnStep_ = 0;
    bool gaveUp_ = false;
    UINT_PTR timer_ = 0;
};

}  // namespace haulmark::test
