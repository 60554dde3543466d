/*
 * Runs the console front end for tests over pipes. ConsoleDriver writes typed text into the front
 * end's input pipe and runs the dialog either on the caller's thread or on its own UI thread. If
 * that thread has not ended within the guard, Finish ends the input and fails the test. Console
 * adds an output pipe whose read end a collector thread splits into lines, shared under a mutex.
 * Teardown must end the front end and close the output's write end before joining the collector,
 * which stops only at end of file.
 */
#include "console/ConsoleHarness.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace haulmark::test {

void FakeDialog::OnInitDialog()
{
    if (onInit)
        onInit();
}

void FakeDialog::OnCommand(int id)
{
    // The id is recorded before its handler runs, so a handler that ends the dialog still leaves
    // its id here.
    commands.push_back(id);
    const auto handler = onCommand.find(id);
    if (handler != onCommand.end())
        handler->second();
    else if (id == Control::CancelButton)
        frontEnd_.EndDialog(Answer::Cancel);
}

// ---- ConsoleDriver ---------------------------------------------------------

ConsoleDriver::ConsoleDriver(std::FILE* output, int input)
{
    // A given descriptor leaves input_[1] at -1, so Type throws for such a driver.
    if (input >= 0)
        input_[0] = input;
    else if (::pipe2(input_, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    frontEnd_ = std::make_unique<ConsoleFrontEnd>(input_[0], output);
}

ConsoleDriver::~ConsoleDriver()
{
    EndFrontEnd();
    CloseInput();
}

void ConsoleDriver::EndFrontEnd()
{
    if (ui_.joinable())
        Finish();
    frontEnd_.reset();
    if (input_[0] >= 0)
        ::close(input_[0]);
    input_[0] = -1;
}

void ConsoleDriver::Type(const std::string& text)
{
    if (input_[1] < 0)
        throw std::runtime_error("no input pipe to type into");
    size_t written = 0;
    // A pipe write may take only part of the text, so writing repeats from where the last call
    // stopped.
    while (written < text.size()) {
        const ssize_t now = ::write(input_[1], text.data() + written, text.size() - written);
        if (now <= 0)
            throw std::runtime_error("the input pipe does not take the text");
        written += size_t(now);
    }
}

void ConsoleDriver::CloseInput()
{
    if (input_[1] >= 0)
        ::close(input_[1]);
    input_[1] = -1;
}

int ConsoleDriver::RunScripted(DialogHandlers& dialog, const std::string& input)
{
    Type(input);
    // Closing the write end lets the front end read end of file once the typed lines run out.
    CloseInput();
    return frontEnd_->Run(dialog);
}

void ConsoleDriver::Start(DialogHandlers& dialog)
{
    // The dialog is captured by reference, so it must outlive Finish.
    ui_ = std::thread([this, &dialog] {
        const int result = frontEnd_->Run(dialog);
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        finished_ = true;
        ended_.notify_all();
    });
}

int ConsoleDriver::Finish()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ended_.wait_for(lock, std::chrono::milliseconds(kGuardMs), [this] { return finished_; })) {
            ADD_FAILURE() << "the dialog did not end; ending its input";
            // The lock is released before endInput_ so the UI thread can take mutex_ to store its
            // result.
            lock.unlock();
            endInput_();
        }
    }
    ui_.join();
    return result_;
}

// ---- Console ---------------------------------------------------------------

Console::OutputPipe::OutputPipe()
{
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    // The stream takes over ends[1], so fclose in Transcript closes that end.
    file = ::fdopen(ends[1], "w");
}

Console::Console() : Console(OutputPipe()) {}

Console::Console(OutputPipe pipe) : ConsoleDriver(pipe.file), output_(pipe)
{
    collector_ = std::thread([this] { Collect(); });
}

Console::~Console()
{
    Transcript();
    ::close(output_.ends[0]);
}

bool Console::WaitFor(const std::string& line, int count)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool seen = changed_.wait_for(lock, std::chrono::milliseconds(kGuardMs), [&] {
        return std::count(lines_.begin(), lines_.end(), line) >= count;
    });
    if (!seen)
        ADD_FAILURE() << "not printed: " << line;
    return seen;
}

std::vector<std::string> Console::Lines()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> Console::Transcript()
{
    if (collector_.joinable()) {
        EndFrontEnd();
        // Closing the write end makes read return 0 in Collect, which lets the join finish.
        std::fclose(output_.file);
        collector_.join();
    }
    return Lines();
}

void Console::Collect()
{
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(output_.ends[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        pending.append(chunk, size_t(got));
        std::lock_guard<std::mutex> lock(mutex_);
        // For example, pending "a\nb" yields the line "a" and keeps "b".
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            lines_.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Text after the last line break still counts as a final line.
    if (!pending.empty())
        lines_.push_back(pending);
    changed_.notify_all();
}

}  // namespace haulmark::test
