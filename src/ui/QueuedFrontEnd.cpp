/*
 * Shared front-end behaviour. A setter called on the UI thread changes the stored ScreenItem,
 * calls the drawing hook and writes the changed line at once; from another thread the same work
 * waits in queue_ until the UI thread applies it. Open runs the logic's setup before the window
 * shows. EndDialog closes once. Question objects hold back posted tasks and a pending close until
 * the last answer.
 */
#include "ui/QueuedFrontEnd.h"

#include <algorithm>
#include <utility>

namespace haulmark {

QueuedFrontEnd::QueuedFrontEnd(std::function<void()> wake)
    : queue_(std::move(wake)), uiThread_(std::this_thread::get_id())
{
}

QueuedFrontEnd::Question::~Question()
{
    // Only the last question to close does the follow-up; nested ones just count down.
    if (--frontEnd_.questions_ > 0)
        return;
    if (frontEnd_.closed_)
        frontEnd_.EndModalRun();
    // Tasks posted while questions were open got no turn, so the UI thread is woken to run them
    // now.
    if (frontEnd_.HasQueued(Tasks::All))
        frontEnd_.Wake();
}

// ---- The main window ------------------------------------------------------

bool QueuedFrontEnd::Open(DialogHandlers& dialog)
{
    dialog_ = &dialog;
    closed_ = false;
    windowShown_ = false;
    result_ = Answer::Cancel;
    dialog.OnInitDialog();
    // OnInitDialog may already have called EndDialog; then the window is never shown.
    if (closed_)
        return false;
    ApplyQueuedChanges();
    return true;
}

void QueuedFrontEnd::EndDialog(int result)
{
    // A second call is ignored, so the first result stands.
    if (closed_)
        return;
    // What the other threads changed before the close is still shown.
    ApplyQueuedChanges();
    FlushProgress(true);
    WriteLine(result == Answer::Ok ? "Closed: OK" : "Closed: Cancel");
    result_ = result;
    closed_ = true;
    windowShown_ = false;
    WindowClosed();
}

void QueuedFrontEnd::SetCaption(const std::string& caption)
{
    // Arguments are captured by value because the change may run later on the UI thread, after the
    // caller's strings are gone.
    OnUi([this, caption] {
        caption_ = caption;
        DrawCaption(caption);
        ShowChange("Caption", OneLine(caption));
    });
}

void QueuedFrontEnd::SetItemText(int id, const std::string& text)
{
    OnUi([this, id, text] {
        At(id).text = text;
        DrawItem(id, Change::Text);
        Refresh(id);
    });
}

void QueuedFrontEnd::EnableItem(int id, bool enabled)
{
    OnUi([this, id, enabled] {
        At(id).enabled = enabled;
        DrawItem(id, Change::Enabled);
        Refresh(id);
    });
}

void QueuedFrontEnd::ShowItem(int id, bool shown)
{
    OnUi([this, id, shown] {
        At(id).shown = shown;
        DrawItem(id, Change::Shown);
        Refresh(id);
    });
}

void QueuedFrontEnd::SetReadOnly(int id, bool readOnly)
{
    OnUi([this, id, readOnly] {
        At(id).readOnly = readOnly;
        DrawItem(id, Change::ReadOnly);
        Refresh(id);
    });
}

void QueuedFrontEnd::SetChecked(int id, bool checked)
{
    OnUi([this, id, checked] {
        At(id).checked = checked;
        DrawItem(id, Change::Checked);
        Refresh(id);
    });
}

void QueuedFrontEnd::SetProgress(int percent)
{
    // Out-of-range values are pinned: 150 becomes 100 and -5 becomes 0.
    percent = std::clamp(percent, 0, 100);
    if (OnUiThread()) {
        ApplyProgress(percent);
        return;
    }
    // Off the UI thread only the latest percent is kept; an earlier one not yet applied is
    // overwritten.
    queue_.SetProgress(percent);
}

void QueuedFrontEnd::OnUi(std::function<void()> change)
{
    if (OnUiThread()) {
        change();
        return;
    }
    queue_.AddChange(std::move(change));
}

void QueuedFrontEnd::ApplyProgress(int percent)
{
    progress_ = percent;
    FlushProgress(false);
}

// ---- The lines ------------------------------------------------------------

void QueuedFrontEnd::Refresh(int id)
{
    if (const char* name = ScreenLineName(id))
        ShowChange(name, ScreenLineValue(id, At(id)));
}

void QueuedFrontEnd::ShowChange(const std::string& name, const std::string& value)
{
    if (!windowShown_)
        return;
    // operator[] creates an empty entry for a new name, so a first value that is empty is not
    // written.
    std::string& shown = shownLines_[name];
    if (shown == value)
        return;
    shown = value;
    WriteLine(name + ": " + value);
}

void QueuedFrontEnd::ShowWindowState()
{
    windowShown_ = true;
    shownLines_.clear();
    // A line that shows nothing yet is remembered too: it is written once it reads differently.
    auto initially = [this](const std::string& name, const std::string& value, bool visible) {
        shownLines_[name] = value;
        if (visible)
            WriteLine(name + ": " + value);
    };
    initially("Caption", OneLine(caption_), !caption_.empty());
    for (int id : kStateLinesBeforeProgress)
        initially(ScreenLineName(id), ScreenLineValue(id, At(id)), !At(id).text.empty());
    shownProgress_ = progress_;
    ShowOpeningProgress();
    // The Button line follows the progress the hook printed; the Idle line is written only while
    // the checkbox is visible.
    initially(ScreenLineName(Control::MainButton), ScreenLineValue(Control::MainButton, At(Control::MainButton)),
              !At(Control::MainButton).text.empty());
    initially(ScreenLineName(Control::IdleOnly), ScreenLineValue(Control::IdleOnly, At(Control::IdleOnly)),
              At(Control::IdleOnly).shown);
}

// ---- The queue ------------------------------------------------------------

void QueuedFrontEnd::ApplyQueuedChanges()
{
    queue_.ApplyChanges([this](int percent) { ApplyProgress(percent); });
}

void QueuedFrontEnd::RunTasks(Tasks tasks)
{
    // The closed flag is read anew before each task, so under Tasks::UntilClosed a task that ends
    // the window stops the rest.
    queue_.RunTasks(tasks, [this] { return closed_; });
}

void QueuedFrontEnd::PostToUi(std::function<void()> task)
{
    queue_.AddTask(std::move(task));
}

}  // namespace haulmark
