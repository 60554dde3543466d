/*
 * Hands work from any thread to the UI thread under one mutex: changes, a single latest progress
 * value and tasks. An addition calls wake_ only when no wake is already pending, until the UI
 * thread calls WakeTaken. ApplyChanges and RunTasks take items under the lock and run them outside
 * it.
 */
#include "ui/UiQueue.h"

#include <utility>

namespace haulmark {

void UiQueue::Added(std::unique_lock<std::mutex>& lock)
{
    // Several additions before the UI thread reacts cost a single wake_ call.
    const bool wake = !wakePending_;
    wakePending_ = true;
    // Unlocking first keeps the notify and wake_ from running under the mutex, so the threads they
    // rouse can take it at once.
    lock.unlock();
    arrived_.notify_all();
    if (wake)
        wake_();
}

void UiQueue::AddChange(std::function<void()> change)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changes_.push_back(std::move(change));
    Added(lock);
}

void UiQueue::SetProgress(int percent)
{
    std::unique_lock<std::mutex> lock(mutex_);
    progress_ = percent;
    Added(lock);
}

void UiQueue::AddTask(std::function<void()> task)
{
    std::unique_lock<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    Added(lock);
}

void UiQueue::WakeTaken()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wakePending_ = false;
}

void UiQueue::Nudge()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::exchange(wakePending_, true))
            return;
    }
    wake_();
}

bool UiQueue::HasWork(Tasks tasks, bool closed)
{
    const bool tasksCount = tasks == Tasks::All || (tasks == Tasks::UntilClosed && !closed);
    std::lock_guard<std::mutex> lock(mutex_);
    // progress_ counts when it holds any value, zero included.
    return !changes_.empty() || progress_ || (tasksCount && !tasks_.empty());
}

void UiQueue::ApplyChanges(const std::function<void(int)>& applyProgress)
{
    std::deque<std::function<void()>> changes;
    std::optional<int> progress;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping out the whole batch lets a change queue further changes without deadlock; those
        // wait for the next call.
        changes.swap(changes_);
        progress.swap(progress_);
    }
    for (const auto& change : changes)
        change();
    if (progress)
        applyProgress(*progress);
}

void UiQueue::RunTasks(Tasks tasks, const std::function<bool()>& closed)
{
    if (tasks == Tasks::None)
        return;
    size_t pending = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counting up front means tasks posted by a running task wait for a later call instead of
        // lengthening this one.
        pending = tasks_.size();
    }
    for (; pending > 0; --pending) {
        if (tasks == Tasks::UntilClosed && closed())
            return;
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

bool UiQueue::WaitForAny(std::chrono::steady_clock::duration timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [this] { return !changes_.empty() || progress_ || !tasks_.empty(); });
}

}  // namespace haulmark
