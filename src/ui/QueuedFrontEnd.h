#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "app/FrontEnd.h"
#include "ui/ScreenLines.h"
#include "ui/UiQueue.h"

namespace haulmark {

// What the terminal and the graphical front ends do alike, so that they do it
// the same way: calls from other threads go through a UiQueue to the UI
// thread; the controls' state is kept as their lines show it; a line is
// written only while the window is up and only when it reads differently
// from what was written last. A front end adds how it draws (the hooks
// below), its input and its questions.
//
// The thread that constructs the object is the UI thread until SetUiThread
// names another one.
class QueuedFrontEnd : public FrontEnd {
public:
    void EndDialog(int result) override;

    void SetCaption(const std::string& caption) override;
    void SetItemText(int id, const std::string& text) override;
    void EnableItem(int id, bool enabled) override;
    void ShowItem(int id, bool shown) override;
    void SetReadOnly(int id, bool readOnly) override;
    void SetChecked(int id, bool checked) override;
    void SetProgress(int percent) override;

    void PostToUi(std::function<void()> task) override;

protected:
    using Tasks = UiQueue::Tasks;
    // Which of a control's states a setter changed.
    enum class Change { Text, Enabled, Shown, ReadOnly, Checked };

    // wake gets the UI thread to handle what the queue holds.
    explicit QueuedFrontEnd(std::function<void()> wake);

    // ---- Hooks, all called on the UI thread.
    // One line of what the window shows (printed, or written to the trace).
    virtual void WriteLine(const std::string& line) = 0;
    // Shows progress_, unless the interval since the last one holds it back
    // and force is false.
    virtual void FlushProgress(bool force) = 0;
    // The window appears: its progress as it opens, between the Status and
    // the Button lines. shownProgress_ equals progress_ already.
    virtual void ShowOpeningProgress() = 0;
    // A setter changed the control's state (At(id)); called before its line.
    virtual void DrawItem(int /*id*/, Change /*change*/) {}
    // The caption changed; called before its line.
    virtual void DrawCaption(const std::string& /*caption*/) {}
    // EndDialog has closed the window and written its line.
    virtual void WindowClosed() {}
    // Ends the window's modal run, unless a question is still open in it.
    virtual void EndModalRun() {}

    // While a question (a message box, a dialog) waits for its answer, posted
    // tasks wait too: none re-enters the logic that asked. When the last one
    // is answered, whatever was posted meanwhile gets its turn, and a close
    // that came meanwhile ends the window.
    class Question {
    public:
        explicit Question(QueuedFrontEnd& frontEnd) : frontEnd_(frontEnd) { ++frontEnd_.questions_; }
        ~Question();
        Question(const Question&) = delete;
        Question& operator=(const Question&) = delete;

    private:
        QueuedFrontEnd& frontEnd_;
    };
    // Gets the UI thread to look at the queue.
    void Wake() { queue_.Nudge(); }

    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_.load(); }
    // The calling thread is the UI thread from now on.
    void SetUiThread() { uiThread_ = std::this_thread::get_id(); }
    // Runs change now on the UI thread, else queues it for the UI thread.
    void OnUi(std::function<void()> change);
    ScreenItem& At(int id) { return items_[id]; }
    // Writes the control's line if it has one and it reads differently now.
    void Refresh(int id);

    // The start of Run: the logic sets up the window, which is not shown yet.
    // False when the logic ended it meanwhile; else what the other threads
    // queued meanwhile is applied and the window is ready to be shown.
    bool Open(DialogHandlers& dialog);
    // The window is up from now on: writes every line that shows something.
    void ShowWindowState();

    bool HasQueued(Tasks tasks) { return queue_.HasWork(tasks, closed_); }
    void ApplyQueuedChanges();
    // With Tasks::UntilClosed the tasks stop once the window has ended.
    void RunTasks(Tasks tasks);

    // What the other threads hand over.
    UiQueue queue_;

    // UI thread only.
    DialogHandlers* dialog_ = nullptr;
    int progress_ = 0;
    int shownProgress_ = 0;  // the progress on the screen
    bool windowShown_ = false;
    bool closed_ = false;
    int result_ = Answer::Cancel;
    int questions_ = 0;  // questions waiting for their answers

private:
    void ApplyProgress(int percent);
    void ShowChange(const std::string& name, const std::string& value);

    std::atomic<std::thread::id> uiThread_;

    // UI thread only.
    std::map<int, ScreenItem> items_;
    std::string caption_;
    std::map<std::string, std::string> shownLines_;  // by line name, what the screen shows
};

}  // namespace haulmark
