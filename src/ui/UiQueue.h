#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace haulmark {

// What other threads hand a front end's UI thread: changes of the controls,
// applied in order; the latest progress value only, however fast the chunks
// come; and posted tasks. The first item after the UI thread took the last
// wake-up calls wake, so that a burst of calls costs one wake-up; callers
// never wait for the UI thread.
class UiQueue {
public:
    // Which posted tasks run now: none (a question waits for its answer),
    // those until the window closes, or all.
    enum class Tasks { None, UntilClosed, All };

    explicit UiQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

    void AddChange(std::function<void()> change);
    void SetProgress(int percent);
    void AddTask(std::function<void()> task);
    // The UI thread took the wake-up: the next item wakes it again.
    void WakeTaken();
    // Wakes the UI thread unless a wake-up is on its way already.
    void Nudge();

    bool HasWork(Tasks tasks, bool closed);
    // Applies the queued changes in order, then the latest progress.
    void ApplyChanges(const std::function<void(int)>& applyProgress);
    // Runs the tasks queued so far (not those they queue in turn); with
    // UntilClosed it stops as soon as closed() says the window has ended.
    void RunTasks(Tasks tasks, const std::function<bool()>& closed);
    // Waits at most timeout for anything to arrive.
    bool WaitForAny(std::chrono::steady_clock::duration timeout);

private:
    void Added(std::unique_lock<std::mutex>& lock);

    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> changes_;
    std::deque<std::function<void()>> tasks_;
    std::optional<int> progress_;
    bool wakePending_ = false;
};

}  // namespace haulmark
