#include "ui/wx/WxFrontEnd.h"

#include <algorithm>
#include <cstdlib>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "ui/wx/Dialogs.h"
#include "ui/wx/MainWindow.h"
#include "ui/wx/ProgramImages.h"
#include "ui/wx/SaveAsChooser.h"
#include "ui/wx/Utf8.h"

namespace haulmark {

WxFrontEnd::WxFrontEnd(bool ownsToolkit)
    : QueuedFrontEnd([this] { events_->QueueEvent(new wxThreadEvent()); }),
      ownsToolkit_(ownsToolkit),
      events_(std::make_unique<wxEvtHandler>()),
      progressTimer_(std::make_unique<wxTimer>(events_.get()))
{
    if (const char* trace = std::getenv("HAULMARK_UI_TRACE"); trace && *trace)
        trace_ = std::fopen(trace, "ae");
    events_->Bind(wxEVT_THREAD, [this](wxThreadEvent&) {
        queue_.WakeTaken();
        HandleQueued(TasksNow());
    });
    events_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { FlushProgress(false); });
    MakeWindow();
}

WxFrontEnd::~WxFrontEnd()
{
    progressTimer_->Stop();
    if (waitCursor_)
        wxEndBusyCursor();
    if (pleaseWait_)
        pleaseWait_->Destroy();
    if (window_)
        window_->Destroy();
    progressTimer_.reset();
    events_.reset();
    if (trace_)
        std::fclose(trace_);
    if (ownsToolkit_)
        wxEntryCleanup();  // deletes the destroyed windows too
}

void WxFrontEnd::MakeWindow()
{
    MainWindow::Events events;
    events.command = [this](int id) { OnCommand(id); };
    events.targetEdited = [this] { OnTargetEdited(); };
    events.firstShown = [this] {
        if (!shownTraced_) {
            shownTraced_ = true;
            WriteLine("Shown: main window");
        }
    };
    window_ = new MainWindow(LoadProgramImages(), std::move(events));
    // The texts the window opens with are on the screen until the logic changes them.
    for (int id : {Control::DownloadLabel, Control::SizeLabel, Control::TargetLabel, Control::Browse,
                   Control::Status, Control::IdleOnly, Control::MainButton, Control::CancelButton})
        At(id).text = window_->Text(id);
}

// ---- The main window ------------------------------------------------------

int WxFrontEnd::Run(DialogHandlers& dialog)
{
    if (Open(dialog)) {
        window_->FinishLayout();
        // The bar shows progress_ already: while the window is not up,
        // FlushProgress draws each value at once.
        ShowWindowState();
        window_->Item(Control::MainButton)->SetFocus();
        window_->ShowModal();
    }
    dialog_ = nullptr;
    return result_;
}

void WxFrontEnd::WindowClosed()
{
    progressTimer_->Stop();
    EndModalRun();
}

// Ends the window's modal run. Not while a question's own run is nested in
// it: GTK would end the innermost run, the question's, and leave the
// window's running; the question's end comes back here.
void WxFrontEnd::EndModalRun()
{
    if (questions_ == 0 && window_->IsModal())
        window_->EndModal(result_);
}

void WxFrontEnd::SetWaitCursor(bool waiting)
{
    OnUi([this, waiting] {
        if (waiting == waitCursor_)
            return;
        waitCursor_ = waiting;
        if (waiting)
            wxBeginBusyCursor();
        else
            wxEndBusyCursor();
    });
}

std::string WxFrontEnd::ItemText(int id)
{
    // The target box holds what the user typed; the rest what the logic set.
    return id == Control::Target ? window_->Text(id) : At(id).text;
}

bool WxFrontEnd::IsChecked(int id) { return window_->IsChecked(id); }

void WxFrontEnd::FocusAndSelectAll(int id)
{
    wxWindow* item = window_->Item(id);
    if (!item)
        return;
    item->SetFocus();
    if (auto* text = dynamic_cast<wxTextCtrl*>(item))
        text->SelectAll();
}

void WxFrontEnd::FitTitle(const std::string& productName) { window_->FitTitle(productName); }

wxWindow* WxFrontEnd::DialogParent() const { return window_->IsShown() ? window_ : nullptr; }

void WxFrontEnd::OnCommand(int id)
{
    if (!dialog_ || closed_)
        return;
    if (watchingCancel_) {
        // Cancel (the button, Escape or the close box) is noted for the
        // logic that waits; any other input is undone.
        if (id == Control::CancelButton)
            cancelPressedWhileWatching_ = true;
        else if (id == Control::IdleOnly)
            window_->SetChecked(id, At(id).checked);
        return;
    }
    if (id == Control::IdleOnly) {
        At(id).checked = window_->IsChecked(id);
        Refresh(id);
    }
    dialog_->OnCommand(id);
}

void WxFrontEnd::OnTargetEdited()
{
    if (watchingCancel_) {
        window_->SetText(Control::Target, At(Control::Target).text);
        return;
    }
    At(Control::Target).text = window_->Text(Control::Target);
    Refresh(Control::Target);
}

// ---- The widgets and the trace --------------------------------------------

void WxFrontEnd::DrawItem(int id, Change change)
{
    const ScreenItem& state = At(id);
    wxWindow* item = window_->Item(id);
    switch (change) {
    case Change::Text:
        window_->SetText(id, state.text);
        break;
    case Change::Enabled:
        if (item)
            item->Enable(state.enabled);
        break;
    case Change::Shown:
        if (item)
            item->Show(state.shown);
        break;
    case Change::ReadOnly:
        window_->SetReadOnly(id, state.readOnly);
        break;
    case Change::Checked:
        window_->SetChecked(id, state.checked);
        break;
    }
}

void WxFrontEnd::DrawCaption(const std::string& caption) { window_->SetTitle(FromUtf8(caption)); }

void WxFrontEnd::WriteLine(const std::string& line)
{
    if (!trace_)
        return;
    std::fputs(line.c_str(), trace_);
    std::fputc('\n', trace_);
    std::fflush(trace_);
}

// ---- Progress -------------------------------------------------------------

void WxFrontEnd::ShowOpeningProgress()
{
    progressShownAt_ = Clock::now();
    if (progress_ > 0)
        WriteLine("Progress: " + std::to_string(progress_));
}

// Draws the latest value, or sets the timer for when the interval is over.
void WxFrontEnd::FlushProgress(bool force)
{
    if (!windowShown_) {
        window_->SetProgress(progress_);
        shownProgress_ = progress_;
        return;
    }
    if (progress_ == shownProgress_)
        return;
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = progressShownAt_ + kProgressInterval;
    if (!force && now < due) {
        if (!progressTimer_->IsRunning()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
            progressTimer_->StartOnce(int(std::max<long long>(left, 1)));
        }
        return;
    }
    shownProgress_ = progress_;
    progressShownAt_ = now;
    window_->SetProgress(progress_);
    WriteLine("Progress: " + std::to_string(progress_));
}

// ---- The queue ------------------------------------------------------------

void WxFrontEnd::HandleQueued(Tasks tasks)
{
    ApplyQueuedChanges();
    // Runs the tasks posted so far; those posted meanwhile get a wake-up of
    // their own.
    RunTasks(tasks);
    if (tasks != Tasks::None && HasQueued(tasks))
        Wake();
    FlushProgress(false);
}

// What a wake-up runs: no task while a question waits, or before the
// window runs, or after it has ended.
WxFrontEnd::Tasks WxFrontEnd::TasksNow() const
{
    return questions_ > 0 || !dialog_ ? Tasks::None : Tasks::UntilClosed;
}

// Waits in short slices, drawing between them: the window keeps painting,
// nothing spins, and work that arrives is run at once. Input waits for the
// event loop, as the terminal's does, so that no click re-enters the logic
// that waits here.
void WxFrontEnd::RunPendingWork(unsigned timeoutMs)
{
    DrawPending();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline || queue_.WaitForAny(std::min<Clock::duration>(deadline - now, kPaintSlice)))
            break;
        DrawPending();
    }
    HandleQueued(Tasks::All);
}

// The same, while the logic waits for work on another thread: input is
// taken too, and a press on Cancel is reported instead of acted on.
bool WxFrontEnd::RunPendingWorkWatchingCancel(unsigned timeoutMs)
{
    watchingCancel_ = true;
    cancelPressedWhileWatching_ = false;
    DrawPending(/*withInput=*/true);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline || queue_.WaitForAny(std::min<Clock::duration>(deadline - now, kPaintSlice)))
            break;
        DrawPending(/*withInput=*/true);
    }
    watchingCancel_ = false;
    HandleQueued(Tasks::All);
    return cancelPressedWhileWatching_;
}

// Runs what the window system has for the window's drawing (paint, size,
// focus), and with withInput the user's input too.
void WxFrontEnd::DrawPending(bool withInput)
{
    const long categories = withInput ? (wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT) : wxEVT_CATEGORY_UI;
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        loop->YieldFor(categories);
        return;
    }
    wxGUIEventLoop temporary;
    wxEventLoopActivator active(&temporary);
    temporary.YieldFor(categories);
}

// ---- Modal interaction ----------------------------------------------------

int WxFrontEnd::MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    Question question(*this);
    WriteLine(MessageBoxLine(text, caption, OnlyOk(type)));
    return ShowMessageBox(DialogParent(), text, caption, type);
}

bool WxFrontEnd::ShowErrorDialog(const ErrorReport& report)
{
    Question question(*this);
    for (const std::string& line : ErrorDialogLines(report))
        WriteLine(line);
    ErrorDialog dialog(DialogParent(), report);
    return dialog.ShowModal() == wxID_OK && dialog.ProxyTicked();
}

bool WxFrontEnd::ShowProxyDialog(ProxyDialogData& data)
{
    Question question(*this);
    for (const std::string& line : ProxyDialogLines(data))
        WriteLine(line);
    ProxyDialog dialog(DialogParent(), data, [this](const std::string& line) { WriteLine(line); });
    if (dialog.ShowModal() != wxID_OK)
        return false;
    dialog.Read(data);
    return true;
}

bool WxFrontEnd::ChooseSaveAs(const SaveAsOptions& options, std::string& path)
{
    Question question(*this);
    WriteLine("Save as: " + options.initialPath);
    return ShowSaveAs(DialogParent(), options, path);
}

void WxFrontEnd::ShowPleaseWait(bool shown)
{
    if (shown && !pleaseWait_) {
        pleaseWait_ = new PleaseWaitWindow(DialogParent());
        // The caller goes on without the event loop: drawn before it does.
        pleaseWait_->ShowDrawn();
    } else if (!shown && pleaseWait_) {
        pleaseWait_->Destroy();
        pleaseWait_ = nullptr;
    }
}

}  // namespace haulmark
