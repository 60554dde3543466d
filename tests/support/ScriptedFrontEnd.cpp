/*
 * Implements a scripted front end for tests: each setter updates a per-ID item map under one mutex
 * and appends a transcript line for changes a user would see, questions are answered from queues
 * filled beforehand, and work posted from any thread waits in a deque until the test or a wait
 * loop runs it. Run calls OnInitDialog, then pumps posted work until EndDialog sets a non-negative
 * result.
 */
#include "support/ScriptedFrontEnd.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

#include "ui/ScreenLines.h"

namespace haulmark::test {


void ScriptedFrontEnd::QueueAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
}

void ScriptedFrontEnd::QueueErrorAnswer(bool proxyTicked)
{
    std::lock_guard<std::mutex> lock(mutex_);
    errorAnswers_.push_back(proxyTicked);
}

void ScriptedFrontEnd::QueueProxyAnswer(std::optional<ProxyDialogData> confirmed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    proxyAnswers_.push_back(std::move(confirmed));
}

void ScriptedFrontEnd::QueueSaveAs(std::optional<std::string> path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    saveAsAnswers_.push_back(std::move(path));
}

void ScriptedFrontEnd::Type(int id, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    At(id).text = text;
}

void ScriptedFrontEnd::Tick(int id, bool checked)
{
    std::lock_guard<std::mutex> lock(mutex_);
    At(id).checked = checked;
}

// operator[] creates a default item for an unknown ID, so reading an untouched control returns
// default values.
ScriptedFrontEnd::Item& ScriptedFrontEnd::At(int id) { return items_[id]; }

void ScriptedFrontEnd::Log(const std::string& line) { transcript_.push_back(line); }

void ScriptedFrontEnd::LogItem(int id)
{
    const char* name = ScreenLineName(id);
    if (!name)
        return;
    Log(std::string(name) + ": " + ScreenLineValue(id, items_[id]));
}

// With timeoutMs 0 the predicate is checked once without waiting. The caller runs the task after
// the lock is released, so the task may call back into this object without deadlocking on mutex_.
bool ScriptedFrontEnd::TakePosted(std::function<void()>& task, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !work_.empty(); }))
        return false;
    task = std::move(work_.front());
    work_.pop_front();
    return true;
}

void ScriptedFrontEnd::Pump()
{
    std::function<void()> task;
    // Each pass re-checks the queue, so tasks posted by earlier tasks run in the same call.
    while (TakePosted(task, 0))
        task();
}

bool ScriptedFrontEnd::PumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A condition that is already true returns at once without running work. The deadline is
    // checked only between 20 ms slices, so the call can overrun timeoutMs by a slice plus the
    // time the tasks take.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        RunPendingWork(20);
    }
    return true;
}

std::string ScriptedFrontEnd::Text(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return At(id).text;
}

bool ScriptedFrontEnd::Enabled(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return At(id).enabled;
}

bool ScriptedFrontEnd::Shown(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return At(id).shown;
}

bool ScriptedFrontEnd::ReadOnly(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return At(id).readOnly;
}

int ScriptedFrontEnd::ProgressPosition()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

std::string ScriptedFrontEnd::Caption()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return caption_;
}

std::string ScriptedFrontEnd::FittedTitle()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fittedTitle_;
}

int ScriptedFrontEnd::EndResult()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return endResult_;
}

bool ScriptedFrontEnd::WaitCursor()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waitCursor_;
}

bool ScriptedFrontEnd::PleaseWaitShown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pleaseWait_;
}

int ScriptedFrontEnd::PleaseWaitShownCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pleaseWaitCount_;
}

std::vector<std::string> ScriptedFrontEnd::Transcript()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transcript_;
}

std::vector<ErrorReport> ScriptedFrontEnd::Errors()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

std::vector<ProxyDialogData> ScriptedFrontEnd::ProxyDialogsShown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return proxyShown_;
}

std::vector<SaveAsOptions> ScriptedFrontEnd::SaveAsShown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return saveAsShown_;
}

std::vector<std::pair<std::string, unsigned>> ScriptedFrontEnd::Boxes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

int ScriptedFrontEnd::FocusedItem()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return focused_;
}

int ScriptedFrontEnd::Run(DialogHandlers& dialog)
{
    dialog.OnInitDialog();
    // Each PumpUntil gives up after 100 ms and the loop calls it again, so Run has no overall time
    // limit and returns only once EndDialog has set a result.
    while (EndResult() < 0 && PumpUntil([this] { return EndResult() >= 0; }, 100)) {
    }
    return EndResult();
}

void ScriptedFrontEnd::EndDialog(int result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    endResult_ = result;
    Log(result == Answer::Ok ? "Closed: OK" : "Closed: Cancel");
}

void ScriptedFrontEnd::SetCaption(const std::string& caption)
{
    std::lock_guard<std::mutex> lock(mutex_);
    caption_ = caption;
    Log("Caption: " + caption);
}

void ScriptedFrontEnd::SetItemText(int id, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Unchanged text is skipped only for named screen lines; for other IDs the text is stored and
    // LogItem writes nothing.
    if (At(id).text == text && ScreenLineName(id))
        return;
    At(id).text = text;
    LogItem(id);
}

void ScriptedFrontEnd::EnableItem(int id, bool enabled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (At(id).enabled == enabled)
        return;
    At(id).enabled = enabled;
    // Only the main button's enabled state reaches the transcript.
    if (id == Control::MainButton)
        LogItem(id);
}

void ScriptedFrontEnd::ShowItem(int id, bool shown)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stores even an unchanged value; the IdleOnly item is logged on every call.
    At(id).shown = shown;
    if (id == Control::IdleOnly)
        LogItem(id);
}

void ScriptedFrontEnd::SetReadOnly(int id, bool readOnly)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (At(id).readOnly == readOnly)
        return;
    At(id).readOnly = readOnly;
    LogItem(id);
}

void ScriptedFrontEnd::SetChecked(int id, bool checked)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Logs on every call, even when the value is unchanged.
    At(id).checked = checked;
    LogItem(id);
}

void ScriptedFrontEnd::SetProgress(int percent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_ == percent)
        return;
    progress_ = percent;
    Log("Progress: " + std::to_string(percent));
}

void ScriptedFrontEnd::SetWaitCursor(bool waiting)
{
    std::lock_guard<std::mutex> lock(mutex_);
    waitCursor_ = waiting;
}

std::string ScriptedFrontEnd::ItemText(int id) { return Text(id); }

bool ScriptedFrontEnd::IsChecked(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return At(id).checked;
}

void ScriptedFrontEnd::FocusAndSelectAll(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    focused_ = id;
}

void ScriptedFrontEnd::FitTitle(const std::string& productName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fittedTitle_ = productName;
}

int ScriptedFrontEnd::MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.emplace_back(caption + ": " + text, type);
    // An OK-only box is answered Ok without using a queued answer; any other button set takes the
    // next one. So with one answer queued, an OK-only box leaves it for the next question.
    const bool onlyOk = (type & Box::ButtonsMask) == Box::Ok;
    Log(MessageBoxLine(text, caption, onlyOk));
    if (onlyOk)
        return Answer::Ok;
    if (answers_.empty()) {
        // ADD_FAILURE is non-fatal, so the dialog code continues with Cancel and the transcript
        // still shows what followed.
        ADD_FAILURE() << "unexpected question: " << caption << ": " << text;
        return Answer::Cancel;
    }
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

bool ScriptedFrontEnd::ShowErrorDialog(const ErrorReport& report)
{
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(report);
    for (const std::string& line : ErrorDialogLines(report))
        Log(line);
    if (errorAnswers_.empty())
        return false;  // OK without the box
    const bool ticked = errorAnswers_.front();
    errorAnswers_.pop_front();
    // The queued answer is used up either way, but a tick counts only when the report offered the
    // proxy box.
    return ticked && report.showProxyBox;
}

bool ScriptedFrontEnd::ShowProxyDialog(ProxyDialogData& data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    proxyShown_.push_back(data);
    Log("Proxy settings: " + data.text);
    if (proxyAnswers_.empty()) {
        ADD_FAILURE() << "unexpected proxy dialog";
        return false;
    }
    std::optional<ProxyDialogData> answer = proxyAnswers_.front();
    proxyAnswers_.pop_front();
    if (!answer)
        return false;
    // Only these five fields are copied back; other fields of data keep what the caller passed.
    data.useProxy = answer->useProxy;
    data.host = answer->host;
    data.port = answer->port;
    data.user = answer->user;
    data.password = answer->password;
    return true;
}

bool ScriptedFrontEnd::ChooseSaveAs(const SaveAsOptions& options, std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    saveAsShown_.push_back(options);
    Log("Save as: " + options.initialPath);
    if (saveAsAnswers_.empty()) {
        ADD_FAILURE() << "unexpected Save-As choice";
        return false;
    }
    std::optional<std::string> answer = saveAsAnswers_.front();
    saveAsAnswers_.pop_front();
    if (!answer)
        return false;
    path = *answer;
    return true;
}

void ScriptedFrontEnd::ShowPleaseWait(bool shown)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pleaseWait_ = shown;
    // The count rises on every show call, even one made while the box is already shown.
    pleaseWaitCount_ += shown ? 1 : 0;
}

void ScriptedFrontEnd::PostToUi(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_.push_back(std::move(task));
    }
    // Notifying after the lock is released lets a woken TakePosted take the lock at once.
    posted_.notify_all();
}

void ScriptedFrontEnd::PressCancelWhileWaiting(int afterSlices)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The target is relative to the slices so far: with 3 run and afterSlices 2, cancelAtSlice_ is
    // 5, and the second RunPendingWorkWatchingCancel call from now reports Cancel.
    cancelAtSlice_ = waitingSlices_ + afterSlices;
}

int ScriptedFrontEnd::WaitingSlices()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waitingSlices_;
}

bool ScriptedFrontEnd::RunPendingWorkWatchingCancel(unsigned timeoutMs)
{
    RunPendingWork(timeoutMs);
    std::lock_guard<std::mutex> lock(mutex_);
    // The slice is counted after its work runs. Cancel fires only on the exact matching count, so
    // it fires once, and never while cancelAtSlice_ is -1, since counts start at 1.
    if (++waitingSlices_ != cancelAtSlice_)
        return false;
    Log("Cancel pressed while waiting");
    return true;
}

void ScriptedFrontEnd::RunPendingWork(unsigned timeoutMs)
{
    std::function<void()> task;
    // Waits up to timeoutMs only for the first task; Pump then drains the rest without waiting.
    if (!TakePosted(task, timeoutMs))
        return;
    task();
    Pump();
}

}  // namespace haulmark::test
