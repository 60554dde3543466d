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

// The terminal front end between two pipes: the test types lines into its
// input and reads the lines it prints, collected by a thread of its own.
class Console {
public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    ConsoleFrontEnd& frontEnd() { return *frontEnd_; }

    void Type(const std::string& text);  // as written: lines end with "\n"
    void CloseInput();

    // Runs the dialog on this thread after typing input and closing it; the
    // end of the input lets every run finish.
    int RunScripted(DialogHandlers& dialog, const std::string& input);

    // Runs the dialog on a UI thread of its own while the test types.
    void Start(DialogHandlers& dialog);
    // Its result; when it has not ended within the guard, the input is
    // closed so that it does, and the test fails.
    int Finish();

    // Waits until line has been printed count times; false after the guard.
    bool WaitFor(const std::string& line, int count = 1);
    std::vector<std::string> Lines();
    // Every line, once the dialog has ended: the output is closed first.
    std::vector<std::string> Transcript();

private:
    void Collect();

    int input_[2] = {-1, -1};
    int output_[2] = {-1, -1};
    std::FILE* outputFile_ = nullptr;
    std::unique_ptr<ConsoleFrontEnd> frontEnd_;
    std::thread collector_;
    std::thread ui_;
    int result_ = -1;
    bool finished_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A hang guard for the tests, not a speed check.
constexpr int kGuardMs = 30000;

}  // namespace haulmark::test
