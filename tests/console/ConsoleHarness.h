#pragma once

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "ui/console/ConsoleFrontEnd.h"

namespace haulmark::test {

// A main window's logic for the tests: each command runs what the test put
// in for it; Cancel without an entry ends the dialog.
class FakeDialog : public DialogHandlers {
public:
    explicit FakeDialog(FrontEnd& frontEnd) : frontEnd_(frontEnd) {}

    std::function<void()> onInit;
    std::map<int, std::function<void()>> onCommand;
    std::vector<int> commands;  // the ids received, in order

    void OnInitDialog() override;
    void OnCommand(int id) override;

private:
    FrontEnd& frontEnd_;
};

// The terminal front end reading a pipe the test types into, run on the
// test's thread or on a UI thread of its own. Where it prints is up to the
// class that makes it.
class ConsoleDriver {
public:
    ConsoleDriver(const ConsoleDriver&) = delete;
    ConsoleDriver& operator=(const ConsoleDriver&) = delete;

    ConsoleFrontEnd& frontEnd() { return *frontEnd_; }

    void Type(const std::string& text);  // as written: lines end with "\n"
    void CloseInput();

    // Runs the dialog on this thread after typing input and closing it; the
    // end of the input lets every run finish.
    int RunScripted(DialogHandlers& dialog, const std::string& input);

    // Runs the dialog on a UI thread of its own while the test types.
    void Start(DialogHandlers& dialog);
    // Its result; when it has not ended within the guard, the input is
    // ended so that it does, and the test fails.
    int Finish();

protected:
    // Makes the front end printing to output (owned by the caller) and
    // reading input (which it takes), or else a pipe Type writes into.
    explicit ConsoleDriver(std::FILE* output, int input = -1);
    ~ConsoleDriver();
    // Ends the UI thread (see Finish) and the front end, which may still
    // write a last line break; then closes its input.
    void EndFrontEnd();
    // How Finish ends the input when the dialog hangs; by default the pipe is closed.
    std::function<void()> endInput_ = [this] { CloseInput(); };

private:
    int input_[2] = {-1, -1};
    std::unique_ptr<ConsoleFrontEnd> frontEnd_;
    std::thread ui_;
    int result_ = -1;
    bool finished_ = false;
    std::mutex mutex_;
    std::condition_variable ended_;
};

// The terminal front end between two pipes: the test types lines into its
// input and reads the lines it prints, collected by a thread of its own.
class Console : public ConsoleDriver {
public:
    Console();
    ~Console();

    // Waits until line has been printed count times; false after the guard.
    bool WaitFor(const std::string& line, int count = 1);
    std::vector<std::string> Lines();
    // Every line, once the dialog has ended: the output is closed first.
    std::vector<std::string> Transcript();

private:
    // The pipe exists before the front end that prints to it.
    struct OutputPipe {
        OutputPipe();
        int ends[2] = {-1, -1};
        std::FILE* file = nullptr;
    };
    explicit Console(OutputPipe pipe);
    void Collect();

    OutputPipe output_;
    std::thread collector_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A hang guard for the tests, not a speed check.
constexpr int kGuardMs = 30000;

}  // namespace haulmark::test
