#include "ui/win32/Win32FrontEnd.h"

#include <algorithm>
#include <cstdlib>
#include <io.h>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/TerminationSignals.h"
#include "ui/win32/ResourceIds.h"
#include "ui/win32/TitleFonts.h"
#include "ui/win32/Win32Dialogs.h"

namespace haulmark {

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;   // to the wake window: the queue has work
constexpr UINT kShownMessage = WM_APP + 2;  // to the dialog: it is on the screen
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT_PTR kSessionEndTimer = 2;  // closes questions while the session ends
constexpr UINT kSessionEndTick = 50;       // ms
// What the process ends with when the logic is still busy leaving as the
// session's end is due: a failure, as the program reports its own.
constexpr UINT kLeaveUnfinishedExitCode = 2;
constexpr const char* kDialogClass = "#32770";
constexpr const char* kWakeClass = "HaulmarkUiWake";

// The texts the window opens with, until the logic sets its own.
constexpr int kTemplateTexts[] = {Control::DownloadLabel, Control::SizeLabel, Control::TargetLabel,
                                  Control::Browse,        Control::Status,    Control::IdleOnly,
                                  Control::MainButton,    Control::CancelButton};

std::string WindowText(HWND window)
{
    if (!window)
        return {};
    std::string text(size_t(std::max(GetWindowTextLengthA(window), 0)) + 1, '\0');
    text.resize(size_t(std::max(GetWindowTextA(window, text.data(), int(text.size())), 0)));
    return text;
}

// The trace, appended to in binary so that its lines end as on Linux; the
// installer the program starts does not inherit it.
std::FILE* OpenTrace()
{
    const char* path = std::getenv("HAULMARK_UI_TRACE");
    if (!path || !*path)
        return nullptr;
    std::FILE* file = std::fopen(path, "ab");
    if (file)
        SetHandleInformation(HANDLE(_get_osfhandle(_fileno(file))), HANDLE_FLAG_INHERIT, 0);
    return file;
}

HWND MakeWakeWindow(HINSTANCE instance, WNDPROC procedure, void* owner)
{
    WNDCLASSA type{};
    type.lpfnWndProc = procedure;
    type.hInstance = instance;
    type.lpszClassName = kWakeClass;
    RegisterClassA(&type);  // already registered by an earlier front end: fine
    HWND window = CreateWindowExA(0, kWakeClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, owner);
    if (!window)
        throw std::runtime_error("the window for the UI thread's wake-ups could not be made (error " +
                                 std::to_string(GetLastError()) + ")");
    return window;
}

HICON LoadProgramIcon(HINSTANCE instance, int widthMetric, int heightMetric)
{
    return HICON(LoadImageA(instance, MAKEINTRESOURCEA(HM_ICON_PROGRAM), IMAGE_ICON, GetSystemMetrics(widthMetric),
                            GetSystemMetrics(heightMetric), 0));
}

struct OpenQuestions {
    HWND mainWindow;
    HWND pleaseWait;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectQuestion(HWND window, LPARAM lParam)
{
    auto& questions = *reinterpret_cast<OpenQuestions*>(lParam);
    char type[16] = {};
    GetClassNameA(window, type, sizeof type);
    if (window != questions.mainWindow && window != questions.pleaseWait && IsWindowVisible(window) &&
        std::string(type) == kDialogClass)
        questions.found.push_back(window);
    return TRUE;
}

}  // namespace

// The logic's handlers and tasks: a session's end that comes while one runs
// cannot wait for the logic to leave, which needs it to return first.
class Win32FrontEnd::LogicRunning {
public:
    explicit LogicRunning(Win32FrontEnd& frontEnd) : frontEnd_(frontEnd) { ++frontEnd_.logicRunning_; }
    ~LogicRunning() { --frontEnd_.logicRunning_; }
    LogicRunning(const LogicRunning&) = delete;
    LogicRunning& operator=(const LogicRunning&) = delete;

private:
    Win32FrontEnd& frontEnd_;
};

Win32FrontEnd::Win32FrontEnd(HINSTANCE instance)
    : QueuedFrontEnd([this] { PostMessageA(wakeWindow_, kWakeMessage, 0, 0); }),
      instance_(instance),
      fonts_(std::make_unique<win32::TitleFonts>())
{
    wakeWindow_ = MakeWakeWindow(instance_, &Win32FrontEnd::WakeProc, this);
    trace_ = OpenTrace();
}

Win32FrontEnd::~Win32FrontEnd()
{
    pleaseWait_.reset();
    if (window_)
        DestroyWindow(window_);
    KillTimer(wakeWindow_, kProgressTimer);
    KillTimer(wakeWindow_, kSessionEndTimer);
    DestroyWindow(wakeWindow_);
    for (HICON icon : {bigIcon_, smallIcon_})
        if (icon)
            DestroyIcon(icon);
    if (trace_)
        std::fclose(trace_);
}

// ---- The main window ------------------------------------------------------

int Win32FrontEnd::Run(DialogHandlers& dialog)
{
    runDialog_ = &dialog;
    const INT_PTR ended = DialogBoxParamA(instance_, MAKEINTRESOURCEA(HM_DIALOG_MAIN), nullptr,
                                          &Win32FrontEnd::DialogProc, LPARAM(this));
    const DWORD error = GetLastError();
    const bool opened = dialog_ != nullptr;
    runDialog_ = nullptr;
    dialog_ = nullptr;
    window_ = nullptr;
    windowUp_ = false;
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    if (ended == -1 && !opened)
        throw std::runtime_error("the main window could not be made (error " + std::to_string(error) + ")");
    return result_;
}

// An exception cannot unwind through the system's frames that call the
// window procedures: it is kept, the window ends, and Run throws it.
void Win32FrontEnd::KeepFailure(std::exception_ptr failure)
{
    if (!failure_)
        failure_ = std::move(failure);
    closed_ = true;
    result_ = Answer::Cancel;
    if (window_)
        ::EndDialog(window_, result_);
}

INT_PTR CALLBACK Win32FrontEnd::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        SetWindowLongPtrA(window, DWLP_USER, LONG_PTR(lParam));
    auto* self = reinterpret_cast<Win32FrontEnd*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!self)
        return FALSE;
    try {
        if (message == WM_INITDIALOG)
            return self->OnInitDialog(window);
        return self->window_ == window ? self->OnDialogMessage(message, wParam, lParam) : FALSE;
    } catch (...) {
        self->KeepFailure(std::current_exception());
        return TRUE;
    }
}

// Sets the window up, lets the logic fill it, then shows it with the focus
// on the state button. When the logic ended it meanwhile (an error while
// opening) it is never shown.
bool Win32FrontEnd::OnInitDialog(HWND window)
{
    window_ = window;
    bigIcon_ = bigIcon_ ? bigIcon_ : LoadProgramIcon(instance_, SM_CXICON, SM_CYICON);
    smallIcon_ = smallIcon_ ? smallIcon_ : LoadProgramIcon(instance_, SM_CXSMICON, SM_CYSMICON);
    SendMessageA(window, WM_SETICON, ICON_BIG, LPARAM(bigIcon_));
    SendMessageA(window, WM_SETICON, ICON_SMALL, LPARAM(smallIcon_));
    fonts_->SetSizeFont(Item(Control::Size));
    fonts_->RememberTitleRoom(Item(Control::ProductName));
    SendMessageA(Item(Control::Progress), PBM_SETRANGE32, 0, 100);
    for (int id : kTemplateTexts)
        At(id).text = WindowText(Item(id));

    LogicRunning running(*this);
    if (!Open(*runDialog_))
        return TRUE;  // EndDialog has run: the dialog manager does not show it
    ShowWindowState();
    SendMessageA(window, WM_NEXTDLGCTL, WPARAM(Item(Control::MainButton)), TRUE);
    return FALSE;  // the focus is set
}

INT_PTR Win32FrontEnd::OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_WINDOWPOSCHANGED:
        // The dialog manager shows the window once its loop first finds
        // the queue empty; the line follows the showing.
        if (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW)
            PostMessageA(window_, kShownMessage, 0, 0);
        return FALSE;
    case kShownMessage:
        OnShown();
        return TRUE;
    case WM_COMMAND:
        OnControl(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:  // the close box, Alt+F4: as Cancel
        OnCommand(Control::CancelButton);
        return TRUE;
    case WM_QUERYENDSESSION:
        // The end may still be called off: only the questions go, so that
        // their runs have ended before WM_ENDSESSION comes.
        DismissQuestions();
        SetWindowLongPtrA(window_, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_ENDSESSION:
        if (wParam)
            LeaveForSessionEnd();
        SetWindowLongPtrA(window_, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_PAINT:
        return PaintMinimised();
    case WM_QUERYDRAGICON:
        return INT_PTR(bigIcon_);
    case WM_SETCURSOR:
        if (!waitCursor_)
            return FALSE;
        SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
        SetWindowLongPtrA(window_, DWLP_MSGRESULT, TRUE);
        return TRUE;
    default:
        return FALSE;
    }
}

// The window is on the screen: the trace says so once, and the tasks the
// logic posted while it opened get their turn.
void Win32FrontEnd::OnShown()
{
    if (windowUp_ || closed_)
        return;
    windowUp_ = true;
    if (!shownTraced_) {
        shownTraced_ = true;
        WriteLine("Shown: main window");
    }
    if (HasQueued(Tasks::All))
        Wake();
}

void Win32FrontEnd::OnControl(int id, int notification)
{
    if (id == Control::Target) {
        if (notification == EN_CHANGE && !settingText_)
            OnTargetEdited();
        return;
    }
    const bool command = id == Control::MainButton || id == Control::CancelButton || id == Control::Browse ||
                         id == Control::IdleOnly;
    if (command && notification == BN_CLICKED)
        OnCommand(id);
}

void Win32FrontEnd::OnCommand(int id)
{
    if (!dialog_ || closed_)
        return;
    // Enter reaches the default button, and the close box Cancel, even
    // while it is disabled.
    if (HWND item = Item(id); item && !IsWindowEnabled(item))
        return;
    if (watchingCancel_) {
        // Cancel (the button, Escape or the close box) is noted for the
        // logic that waits; any other input is undone.
        if (id == Control::CancelButton)
            cancelPressedWhileWatching_ = true;
        else if (id == Control::IdleOnly)
            CheckDlgButton(window_, id, At(id).checked ? BST_CHECKED : BST_UNCHECKED);
        return;
    }
    if (id == Control::IdleOnly) {
        At(id).checked = IsDlgButtonChecked(window_, id) == BST_CHECKED;
        Refresh(id);
    }
    LogicRunning running(*this);
    dialog_->OnCommand(id);
}

void Win32FrontEnd::OnTargetEdited()
{
    if (watchingCancel_) {
        SetControlText(Control::Target, At(Control::Target).text);
        return;
    }
    At(Control::Target).text = WindowText(Item(Control::Target));
    Refresh(Control::Target);
}

// Minimised, the window shows its icon in the middle of its client area.
bool Win32FrontEnd::PaintMinimised()
{
    if (!IsIconic(window_))
        return false;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    SendMessageA(window_, WM_ICONERASEBKGND, WPARAM(dc), 0);
    RECT client{};
    GetClientRect(window_, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, bigIcon_);
    EndPaint(window_, &paint);
    return true;
}

void Win32FrontEnd::WindowClosed()
{
    KillTimer(wakeWindow_, kProgressTimer);
    progressTimerSet_ = false;
    EndModalRun();
}

// Ends the window's modal run, but not from inside a question's: the
// question's end comes back here.
void Win32FrontEnd::EndModalRun()
{
    if (questions_ == 0 && window_)
        ::EndDialog(window_, result_);
}

// The process ends once this returns. The logic leaves as on SIGTERM; this
// runs what it posts, as the window's loop would, until it has closed the
// window or kSessionEndWait has passed. Questions opened meanwhile (a failure
// shown first) are closed as they come. Inside a question's run or the
// logic's own handler nothing can finish here: what runs beneath waits for
// this to return.
void Win32FrontEnd::LeaveForSessionEnd()
{
    if (closed_ || sessionEnding_)
        return;
    TerminationSignals::ReportSessionEnding();
    DismissQuestions();
    if (questions_ > 0 || logicRunning_ > 0)
        return;
    sessionEnding_ = true;
    sessionEndDeadline_ = Clock::now() + kSessionEndWait;
    SetTimer(wakeWindow_, kSessionEndTimer, kSessionEndTick, nullptr);
    for (Clock::time_point now = Clock::now(); !closed_ && now < sessionEndDeadline_; now = Clock::now()) {
        WaitForWork(unsigned(std::chrono::ceil<std::chrono::milliseconds>(sessionEndDeadline_ - now).count()),
                    /*withInput=*/false);
        leaveTasksRunning_ = true;
        HandleQueued(Tasks::UntilClosed);
        leaveTasksRunning_ = false;
    }
    KillTimer(wakeWindow_, kSessionEndTimer);
    sessionEnding_ = false;
}

// A leave still busy in the logic when the end is due cannot be cut short
// from here: the process ends as the system would end it.
void Win32FrontEnd::OnSessionEndTimer()
{
    DismissQuestions();
    if (leaveTasksRunning_ && Clock::now() >= sessionEndDeadline_)
        TerminateProcess(GetCurrentProcess(), kLeaveUnfinishedExitCode);
}

// Closes this thread's open questions as Escape would, but with No where a
// No is offered: the exit question's Cancel throws the download away.
void Win32FrontEnd::DismissQuestions()
{
    OpenQuestions questions{window_, pleaseWait_ ? pleaseWait_->Handle() : nullptr, {}};
    EnumThreadWindows(GetCurrentThreadId(), &CollectQuestion, LPARAM(&questions));
    for (HWND question : questions.found) {
        const int answer = GetDlgItem(question, IDNO) ? IDNO : IDCANCEL;
        SendMessageA(question, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), LPARAM(GetDlgItem(question, answer)));
    }
}

HWND Win32FrontEnd::Owner() const { return window_ && IsWindowVisible(window_) ? window_ : nullptr; }

void Win32FrontEnd::SetWaitCursor(bool waiting)
{
    OnUi([this, waiting] {
        if (waiting == waitCursor_)
            return;
        waitCursor_ = waiting;
        SetCursor(LoadCursorA(nullptr, waiting ? MAKEINTRESOURCEA(32514) : MAKEINTRESOURCEA(32512)));
    });
}

std::string Win32FrontEnd::ItemText(int id)
{
    // The target box holds what the user typed; the rest what the logic set.
    return id == Control::Target && window_ ? WindowText(Item(id)) : At(id).text;
}

bool Win32FrontEnd::IsChecked(int id)
{
    return window_ ? IsDlgButtonChecked(window_, id) == BST_CHECKED : At(id).checked;
}

void Win32FrontEnd::FocusAndSelectAll(int id)
{
    HWND item = Item(id);
    if (!item)
        return;
    SendMessageA(window_, WM_NEXTDLGCTL, WPARAM(item), TRUE);
    SendMessageA(item, EM_SETSEL, 0, -1);
}

void Win32FrontEnd::FitTitle(const std::string& productName)
{
    if (window_)
        fonts_->FitTitle(window_, Item(Control::ProductName), productName);
}

// ---- The controls and the trace -------------------------------------------

void Win32FrontEnd::DrawItem(int id, Change change)
{
    HWND item = Item(id);
    if (!item)
        return;
    const ScreenItem& state = At(id);
    switch (change) {
    case Change::Text:
        SetControlText(id, state.text);
        break;
    case Change::Enabled:
        DrawEnabled(id, item, state.enabled);
        break;
    case Change::Shown:
        ShowWindow(item, state.shown ? SW_SHOW : SW_HIDE);
        break;
    case Change::ReadOnly:
        SendMessageA(item, EM_SETREADONLY, state.readOnly, 0);
        break;
    case Change::Checked:
        CheckDlgButton(window_, id, state.checked ? BST_CHECKED : BST_UNCHECKED);
        break;
    }
}

// A control losing the focus hands it on, so that the keyboard still works,
// and takes it back when it is enabled again: the state button is disabled
// for a moment as a download finishes, and Enter must then press Install,
// not the Cancel the focus (and with it the default) went to meanwhile.
void Win32FrontEnd::DrawEnabled(int id, HWND item, bool enabled)
{
    if (!enabled && GetFocus() == item) {
        SendMessageA(window_, WM_NEXTDLGCTL, 0, FALSE);
        focusOwedTo_ = id;
        focusHandedTo_ = GetFocus();
    }
    EnableWindow(item, enabled);
    if (enabled && focusOwedTo_ == id) {
        if (GetFocus() == focusHandedTo_)
            SendMessageA(window_, WM_NEXTDLGCTL, WPARAM(item), TRUE);
        focusOwedTo_ = 0;
        focusHandedTo_ = nullptr;
    }
}

void Win32FrontEnd::SetControlText(int id, const std::string& text)
{
    settingText_ = true;
    SetDlgItemTextA(window_, id, text.c_str());
    settingText_ = false;
}

void Win32FrontEnd::DrawCaption(const std::string& caption)
{
    if (window_)
        SetWindowTextA(window_, caption.c_str());
}

void Win32FrontEnd::WriteLine(const std::string& line)
{
    if (!trace_)
        return;
    std::fputs(line.c_str(), trace_);
    std::fputc('\n', trace_);
    std::fflush(trace_);
}

// ---- Progress -------------------------------------------------------------

void Win32FrontEnd::ShowOpeningProgress()
{
    progressShownAt_ = Clock::now();
    if (progress_ > 0)
        WriteLine("Progress: " + std::to_string(progress_));
}

void Win32FrontEnd::DrawProgress(int percent)
{
    if (window_)
        SendMessageA(Item(Control::Progress), PBM_SETPOS, WPARAM(percent), 0);
}

// Draws the latest value, or sets the timer for when the interval is over.
void Win32FrontEnd::FlushProgress(bool force)
{
    if (!windowShown_) {
        DrawProgress(progress_);
        shownProgress_ = progress_;
        return;
    }
    if (progress_ == shownProgress_)
        return;
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = progressShownAt_ + kProgressInterval;
    if (!force && now < due) {
        if (!progressTimerSet_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
            progressTimerSet_ = SetTimer(wakeWindow_, kProgressTimer, UINT(std::max<long long>(left, 1)), nullptr) != 0;
        }
        return;
    }
    shownProgress_ = progress_;
    progressShownAt_ = now;
    DrawProgress(progress_);
    WriteLine("Progress: " + std::to_string(progress_));
}

// ---- The queue ------------------------------------------------------------

LRESULT CALLBACK Win32FrontEnd::WakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32FrontEnd*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    try {
        if (self && message == kWakeMessage) {
            self->OnWake();
            return 0;
        }
        if (self && message == WM_TIMER && wParam == kProgressTimer) {
            KillTimer(window, kProgressTimer);
            self->progressTimerSet_ = false;
            self->FlushProgress(false);
            return 0;
        }
        if (self && message == WM_TIMER && wParam == kSessionEndTimer) {
            self->OnSessionEndTimer();
            return 0;
        }
    } catch (...) {
        self->KeepFailure(std::current_exception());
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void Win32FrontEnd::OnWake()
{
    queue_.WakeTaken();
    // RunPendingWork handles the work once its wait ends, as the logic that
    // called it expects, not nested in the wait.
    if (waitingForWork_) {
        ++wakesWhileWaiting_;
        return;
    }
    HandleQueued(TasksNow());
}

void Win32FrontEnd::HandleQueued(Tasks tasks)
{
    ApplyQueuedChanges();
    // Runs the tasks posted so far; those posted meanwhile get a wake-up of
    // their own.
    {
        LogicRunning running(*this);
        RunTasks(tasks);
    }
    if (tasks != Tasks::None && HasQueued(tasks))
        Wake();
    FlushProgress(false);
}

// What a wake-up runs: no task while a question waits, or before the
// window is on the screen, or after it has ended.
Win32FrontEnd::Tasks Win32FrontEnd::TasksNow() const
{
    return questions_ > 0 || !dialog_ || !windowUp_ ? Tasks::None : Tasks::UntilClosed;
}

void Win32FrontEnd::RunPendingWork(unsigned timeoutMs)
{
    WaitForWork(timeoutMs, /*withInput=*/false);
    HandleQueued(Tasks::All);
}

// The same, while the logic waits for work on another thread: input is
// taken too, and a press on Cancel is reported instead of acted on.
bool Win32FrontEnd::RunPendingWorkWatchingCancel(unsigned timeoutMs)
{
    watchingCancel_ = true;
    cancelPressedWhileWatching_ = false;
    WaitForWork(timeoutMs, /*withInput=*/true);
    watchingCancel_ = false;
    HandleQueued(Tasks::All);
    return cancelPressedWhileWatching_;
}

// Waits in short slices for the wake-up, dispatching what the window needs
// meanwhile: it keeps painting, nothing spins, and work that arrives ends the
// wait at once. Without withInput the user's input waits in the queue for
// the dialog's own loop, so that no click re-enters the logic that waits.
void Win32FrontEnd::WaitForWork(unsigned timeoutMs, bool withInput)
{
    const bool outerWait = waitingForWork_;
    waitingForWork_ = true;
    const unsigned wakesBefore = wakesWhileWaiting_;
    const DWORD mask = withInput ? QS_ALLINPUT : QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_TIMER;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    DrawPending(withInput);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline || wakesWhileWaiting_ != wakesBefore || HasQueued(Tasks::All))
            break;
        const auto slice = std::chrono::ceil<std::chrono::milliseconds>(
            std::min<Clock::duration>(deadline - now, kPaintSlice));
        MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(slice.count()), mask, MWMO_INPUTAVAILABLE);
        DrawPending(withInput);
    }
    waitingForWork_ = outerWait;
}

void Win32FrontEnd::DrawPending(bool withInput)
{
    const UINT filter = withInput ? PM_REMOVE : PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, filter)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(int(message.wParam));  // for the loop that owns it
            return;
        }
        if (window_ && IsDialogMessageA(window_, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// ---- Modal interaction ----------------------------------------------------

int Win32FrontEnd::MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    Question question(*this);
    WriteLine(MessageBoxLine(text, caption, OnlyOk(type)));
    return MessageBoxA(Owner(), text.c_str(), caption.c_str(), type);
}

// The dialogs write their own lines to the trace as they open.
bool Win32FrontEnd::ShowErrorDialog(const ErrorReport& report)
{
    Question question(*this);
    return win32::RunErrorDialog(Owner(), report);
}

bool Win32FrontEnd::ShowProxyDialog(ProxyDialogData& data)
{
    Question question(*this);
    return win32::RunProxyDialog(Owner(), data);
}

bool Win32FrontEnd::ChooseSaveAs(const SaveAsOptions& options, std::string& path)
{
    Question question(*this);
    return win32::RunSaveAs(Owner(), options, path);
}

void Win32FrontEnd::ShowPleaseWait(bool shown)
{
    if (shown && !pleaseWait_)
        pleaseWait_ = std::make_unique<win32::PleaseWaitWindow>(Owner());
    else if (!shown)
        pleaseWait_.reset();
}

}  // namespace haulmark
