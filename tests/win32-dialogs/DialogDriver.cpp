/*
 * Implements the step makers and the timer that runs them. Each step looks up this thread's active
 * dialog afresh when it runs, so it acts on whichever modal window is on top at that tick. The
 * constructor stores the driver in one file-level pointer and starts a thread timer whose callback
 * forwards to Tick. The timer fires only while the thread pumps messages, as the modal loop inside
 * run() does. Tick takes the pending step and advances when it returns true; after too many ticks
 * without progress it gives up and cancels the open dialogs.
 */
#include "win32-dialogs/DialogDriver.h"

#include <utility>

namespace haulmark::test {

namespace {

constexpr UINT kTickMs = 40;
// At 40 ms a tick, 150 ticks give the 6 s a step may go on failing before Tick gives up.
constexpr unsigned kTicksPerStep = 150;  // 6 s for a window to come up

// The timer callback carries no user data, so it reaches the driver through this pointer; the
// destructor clears it.
DialogDriver* activeDriver = nullptr;

// EnumThreadWindows callback: it skips windows that are not of the dialog class "#32770", or are
// hidden or disabled. A dialog disabled behind a message box is therefore passed over. It stores
// the first match and returns FALSE to stop the enumeration.
BOOL CALLBACK TakeActiveDialog(HWND window, LPARAM found)
{
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string(name) != "#32770" || !IsWindowVisible(window) || !IsWindowEnabled(window))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Where the keys go: the focus when it is in the dialog, else the dialog.
HWND KeyTarget()
{
    HWND dialog = ActiveDialog();
    HWND focus = GetFocus();
    if (focus && dialog && (focus == dialog || IsChild(dialog, focus)))
        return focus;
    return dialog;
}

}  // namespace

HWND ActiveDialog()
{
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), TakeActiveDialog, LPARAM(&found));
    return found;
}

std::string WindowTextOf(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

Step Key(UINT virtualKey)
{
    return [virtualKey] {
        HWND target = KeyTarget();
        if (!target)
            return false;
        PostMessageA(target, WM_KEYDOWN, virtualKey, 1);
        // Repeat count 1, and bits 30 and 31 set as a real key-up reports them: the key was down
        // and is being released.
        PostMessageA(target, WM_KEYUP, virtualKey, 1 | (1u << 30) | (1u << 31));
        return true;
    };
}

Step Type(const std::string& text)
{
    return [text] {
        HWND target = KeyTarget();
        if (!target)
            return false;
        for (char c : text)
            PostMessageA(target, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
        return true;
    };
}

Step Click(int id)
{
    return [id] {
        HWND dialog = ActiveDialog();
        HWND button = dialog ? GetDlgItem(dialog, id) : nullptr;
        if (!button)
            return false;
        PostMessageA(button, BM_CLICK, 0, 0);
        return true;
    };
}

Step CloseBox()
{
    return [] {
        HWND dialog = ActiveDialog();
        if (!dialog)
            return false;
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    };
}

Step WaitFor(const std::string& caption)
{
    return [caption] {
        HWND dialog = ActiveDialog();
        return dialog && WindowTextOf(dialog) == caption;
    };
}

Step WaitForButton(int id)
{
    return [id] {
        HWND dialog = ActiveDialog();
        return dialog && GetDlgItem(dialog, id);
    };
}

Step Do(std::function<void(HWND dialog)> act)
{
    return [act = std::move(act)] {
        HWND dialog = ActiveDialog();
        if (!dialog)
            return false;
        act(dialog);
        return true;
    };
}

DialogDriver::DialogDriver(std::vector<Step> steps) : steps_(std::move(steps))
{
    activeDriver = this;
    // With a null window, SetTimer makes a thread timer identified by the returned id, and this
    // thread's message loop calls OnTick.
    timer_ = SetTimer(nullptr, 0, kTickMs, OnTick);
}

DialogDriver::~DialogDriver()
{
    KillTimer(nullptr, timer_);
    activeDriver = nullptr;
}

void CALLBACK DialogDriver::OnTick(HWND, UINT, UINT_PTR, DWORD)
{
    if (activeDriver)
        activeDriver->Tick();
}

void DialogDriver::Tick()
{
    // A step that returns false leaves next_ unchanged, so it is tried again on the next tick.
    // Success resets the wait count.
    if (!gaveUp_ && next_ < steps_.size()) {
        if (steps_[next_]()) {
            ++next_;
            ticksOnStep_ = 0;
            return;
        }
    }
    // A step that waits too long, or a dialog still open well after the
    // last step: what is open is cancelled, one window a tick.
    if (++ticksOnStep_ < kTicksPerStep)
        return;
    // Only pending steps make the run a failure. After the last step the count keeps rising, so
    // every later tick cancels one leftover window.
    if (next_ < steps_.size())
        gaveUp_ = true;
    if (HWND dialog = ActiveDialog())
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace haulmark::test
