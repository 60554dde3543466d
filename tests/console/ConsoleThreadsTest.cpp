/*
 * Tests how the console front end behaves when worker threads call it while the UI thread runs a
 * scripted or live dialog. Each test builds a Console, takes its FrontEnd and drives a FakeDialog
 * whose MainButton handler usually starts a worker, and typed lines "1" and "2" press the main and
 * cancel buttons, as the recorded commands in the later tests show. Progress is expected to
 * collapse to its latest value while the UI thread is busy, and to rise without repeats while it
 * is free. Status texts are each expected to be printed. Tasks posted with PostToUi are expected
 * to wait while a question is open and to run between input lines.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

#include "console/ConsoleHarness.h"

namespace haulmark::test {
namespace {

using Lines = std::vector<std::string>;

// Takes the integer after the ten-character "Progress: " prefix of each matching line, in
// transcript order; "Progress: 37" gives 37, and std::stoi throws if no number follows the prefix.
std::vector<int> ProgressValues(const Lines& lines)
{
    std::vector<int> values;
    for (const std::string& line : LinesStartingWith(lines, "Progress: "))
        values.push_back(std::stoi(line.substr(10)));
    return values;
}

TEST(ConsoleThreads, ABurstOfProgressIsCoalescedToItsLatestValue)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    constexpr int kCalls = 10000;
    // The UI thread is busy until the worker is done, so everything it sent waits.
    dialog.onCommand[Control::MainButton] = [&] {
        // The worker is joined inside the handler, so the UI thread can print nothing until every
        // one of the 10000 calls has been made.
        std::thread worker([&] {
            for (int call = 1; call <= kCalls; ++call) {
                // Integer division: call 1 gives 0, call 100 gives 1, call 5000 gives 50 and call
                // 10000 gives 100.
                fe.SetProgress(call * 100 / kCalls);
                if (call % 1000 == 0)
                    fe.SetItemText(Control::Status, "chunk " + std::to_string(call / 1000));
            }
        });
        worker.join();
    };
    console.RunScripted(dialog, "1\n");
    const Lines lines = console.Transcript();
    // All 10000 progress calls collapse to the last value, 100, while each of the ten status texts
    // is kept in full and in order.
    EXPECT_EQ(ProgressValues(lines), std::vector<int>{100});
    Lines chunks;
    for (int chunk = 1; chunk <= 10; ++chunk)
        chunks.push_back("Status: chunk " + std::to_string(chunk));
    EXPECT_EQ(LinesStartingWith(lines, "Status: "), chunks);
    EXPECT_EQ(lines.back(), "Closed: Cancel");
}

TEST(ConsoleThreads, ProgressOfARunningWorkerRisesToItsFinalValue)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    constexpr int kCalls = 10000;
    std::thread worker;
    dialog.onCommand[Control::MainButton] = [&] {
        worker = std::thread([&] {
            for (int call = 1; call <= kCalls; ++call)
                fe.SetProgress(call * 100 / kCalls);
            // EndDialog is posted rather than called so that it runs on the UI thread, after the
            // worker's last SetProgress.
            fe.PostToUi([&] { fe.EndDialog(Answer::Ok); });
        });
    };
    console.Start(dialog);
    console.Type("1\n");
    EXPECT_EQ(console.Finish(), Answer::Ok);
    // Joined only after Finish, because the handler returns while the worker still runs and the
    // worker's lambda captures locals by reference.
    worker.join();
    const Lines lines = console.Transcript();
    const std::vector<int> values = ProgressValues(lines);
    ASSERT_FALSE(values.empty());
    // Only the 101 values 0 to 100 exist, so fewer than 102 lines, sorted and with no neighbour
    // repeated, means each value is printed at most once.
    EXPECT_LT(values.size(), 102u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end());  // no value twice
    EXPECT_EQ(values.back(), 100);
    EXPECT_EQ(lines.back(), "Closed: OK");
}

TEST(ConsoleThreads, SlowProgressShowsEveryValue)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    std::thread worker;
    dialog.onCommand[Control::MainButton] = [&] {
        worker = std::thread([&] {
            for (int value = 10; value <= 50; value += 10) {
                fe.SetProgress(value);
                // Each value is printed before the next is sent, so none can be replaced by a
                // later one and all five appear.
                console.WaitFor("Progress: " + std::to_string(value));
            }
            fe.PostToUi([&] { fe.EndDialog(Answer::Ok); });
        });
    };
    console.Start(dialog);
    console.Type("1\n");
    EXPECT_EQ(console.Finish(), Answer::Ok);
    worker.join();
    EXPECT_EQ(ProgressValues(console.Transcript()), std::vector<int>({10, 20, 30, 40, 50}));
}

TEST(ConsoleThreads, AHeldBackValueIsPrintedWhileTheWindowWaitsForInput)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    std::thread worker;
    dialog.onCommand[Control::MainButton] = [&] {
        worker = std::thread([&] {
            fe.SetProgress(1);
            console.WaitFor("Progress: 1");
            fe.SetProgress(100);  // most likely sooner than the interval allows
        });
    };
    console.Start(dialog);
    console.Type("1\n");
    // No further line arrives and nothing else is sent: only the window's own wait can print it.
    EXPECT_TRUE(console.WaitFor("Progress: 100"));
    console.Type("2\n");
    EXPECT_EQ(console.Finish(), Answer::Cancel);
    worker.join();
    // Exactly 1 then 100: the held-back value is printed once and is not printed again when the
    // window closes.
    EXPECT_EQ(ProgressValues(console.Transcript()), std::vector<int>({1, 100}));
}

TEST(ConsoleThreads, AWorkerIsNeverBlockedByAQuestion)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    constexpr int kSteps = 1000;
    std::atomic<int> tasksRun{0};
    std::promise<void> workerDone;
    std::thread worker;
    int answer = -1;
    dialog.onCommand[Control::MainButton] = [&] {
        worker = std::thread([&] {
            for (int step = 0; step < kSteps; ++step) {
                fe.SetItemText(Control::Status, "step " + std::to_string(step));
                fe.SetProgress(step / 10);
                fe.PostToUi([&] { ++tasksRun; });
            }
            workerDone.set_value();
        });
        // MessageBox blocks this handler on the UI thread until "y" is typed, while the worker
        // started just before keeps calling the front end.
        answer = fe.MessageBox("Stop?", "Cancel", Box::YesNo);
    };
    console.Start(dialog);
    console.Type("1\n");
    ASSERT_TRUE(console.WaitFor("Choose: yes/no"));
    // The worker finishes while the question waits for its answer.
    EXPECT_EQ(workerDone.get_future().wait_for(std::chrono::milliseconds(kGuardMs)), std::future_status::ready);
    // The window keeps showing the worker's changes; its tasks wait for the answer.
    EXPECT_TRUE(console.WaitFor("Status: step " + std::to_string(kSteps - 1)));
    // None of the 1000 posted tasks may have run while the question is still open.
    EXPECT_EQ(tasksRun.load(), 0);
    console.Type("y\n");
    // The tasks run while no line arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    // Polls every 5 ms, for at most kGuardMs, until all 1000 tasks have run, with no line typed
    // meanwhile.
    while (tasksRun.load() < kSteps && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(tasksRun.load(), kSteps);
    console.Type("2\n");
    EXPECT_EQ(console.Finish(), Answer::Cancel);
    worker.join();
    EXPECT_EQ(answer, Answer::Yes);
    const Lines lines = console.Transcript();
    // Every one of the 1000 status texts is printed, while progress values may be skipped but
    // never go down; the last is (1000 - 1) / 10 = 99.
    EXPECT_EQ(LinesStartingWith(lines, "Status: ").size(), size_t(kSteps));
    const std::vector<int> values = ProgressValues(lines);
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), (kSteps - 1) / 10);
}

TEST(ConsoleThreads, RunPendingWorkRunsPostedTasksInOrderAndLeavesTheInput)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    std::vector<int> order;
    bool ranInline = true;
    dialog.onCommand[Control::MainButton] = [&] {
        fe.PostToUi([&] { order.push_back(0); });
        // The posted task has not run yet, so order is still empty and ranInline becomes false.
        ranInline = !order.empty();  // posting from the UI thread runs it later
        std::thread worker([&] {
            for (int task = 1; task <= 3; ++task)
                fe.PostToUi([&order, task] { order.push_back(task); });
        });
        worker.join();
        // Pumps the queue in 50 ms slices, at most 1000 times, until the UI task and the worker's
        // three tasks have all run.
        for (int wait = 0; wait < 1000 && order.size() < 4; ++wait)
            fe.RunPendingWork(50);
        fe.RunPendingWork(10);  // nothing pending: returns after the wait
    };
    // The second line is read only after the handler returns, so it presses Cancel and ends the
    // dialog.
    EXPECT_EQ(console.RunScripted(dialog, "1\n2\n"), Answer::Cancel);
    EXPECT_FALSE(ranInline);
    EXPECT_EQ(order, std::vector<int>({0, 1, 2, 3}));
    // "2" was not taken while the handler waited: it pressed Cancel afterwards.
    EXPECT_EQ(dialog.commands, std::vector<int>({Control::MainButton, Control::CancelButton}));
}

TEST(ConsoleThreads, ChangesFromAWorkerAppearWhileTheWindowWaits)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    std::string target;
    dialog.onCommand[Control::CancelButton] = [&] {
        target = fe.ItemText(Control::Target);
        fe.EndDialog(Answer::Cancel);
    };
    console.Start(dialog);
    // Waits for the window's first line, "Idle: off", so the worker's changes come while the
    // window already waits for input.
    console.WaitFor("Idle: off");
    std::thread worker([&] {
        fe.SetItemText(Control::Target, "/tmp/w.exe");
        fe.SetReadOnly(Control::Target, true);
        fe.SetCaption("From the worker");
    });
    worker.join();
    EXPECT_TRUE(console.WaitFor("Caption: From the worker"));
    console.Type("2\n");
    console.Finish();
    EXPECT_EQ(target, "/tmp/w.exe");
    // Each of the worker's three calls yields one line, in call order; setting read-only reprints
    // the target with a "(read-only)" suffix.
    EXPECT_EQ(console.Transcript(), Lines({"Idle: off", "Download to: /tmp/w.exe", "Download to: /tmp/w.exe (read-only)",
                                           "Caption: From the worker", "Closed: Cancel"}));
}

// While the logic waits for network work, a typed cancel is reported to it
// and taken out of the input; other lines typed meanwhile wait their turn.
TEST(ConsoleThreads, CancelTypedWhileTheLogicWaitsIsReportedToIt)
{
    Console console;
    FrontEnd& fe = console.frontEnd();
    FakeDialog dialog(fe);
    int slices = 0;
    bool cancelSeen = false;
    dialog.onCommand[Control::MainButton] = [&] {
        fe.SetItemText(Control::Status, "Waiting");
        // Pumps in 50 ms slices until a cancel is seen or about kGuardMs has passed;
        // RunPendingWorkWatchingCancel is expected to return true once a cancel is typed.
        while (!cancelSeen && slices < kGuardMs / 50) {
            ++slices;
            cancelSeen = fe.RunPendingWorkWatchingCancel(50);
        }
        fe.SetItemText(Control::Status, cancelSeen ? "Cancel seen" : "no cancel");
    };
    // The Browse handler does nothing, so the browse line only needs to be recorded as a command.
    dialog.onCommand[Control::Browse] = [&] {};
    console.Start(dialog);
    console.WaitFor("Idle: off");
    console.Type("1\n");
    ASSERT_TRUE(console.WaitFor("Status: Waiting"));
    // "2" is typed after the browse line, yet it is taken out first and reported to the waiting
    // handler.
    console.Type("browse /tmp/x.exe\n2\n");
    ASSERT_TRUE(console.WaitFor("Status: Cancel seen"));
    // A second cancel, typed as a word, is the one that ends the window.
    console.Type("cancel\n");
    EXPECT_EQ(console.Finish(), Answer::Cancel);
    EXPECT_TRUE(cancelSeen);
    // The cancel went to the waiting logic; the browse line ran afterwards,
    // and the second cancel ended the window.
    const std::vector<int> expected{Control::MainButton, Control::Browse, Control::CancelButton};
    EXPECT_EQ(dialog.commands, expected);
}

}  // namespace
}  // namespace haulmark::test
