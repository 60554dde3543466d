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
    commands.push_back(id);
    const auto handler = onCommand.find(id);
    if (handler != onCommand.end())
        handler->second();
    else if (id == Control::CancelButton)
        frontEnd_.EndDialog(Answer::Cancel);
}

Console::Console()
{
    if (::pipe2(input_, O_CLOEXEC) != 0 || ::pipe2(output_, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes");
    outputFile_ = ::fdopen(output_[1], "w");
    frontEnd_ = std::make_unique<ConsoleFrontEnd>(input_[0], outputFile_);
    collector_ = std::thread([this] { Collect(); });
}

Console::~Console()
{
    if (ui_.joinable())
        Finish();
    Transcript();
    ::close(input_[0]);
    if (input_[1] >= 0)
        ::close(input_[1]);
    ::close(output_[0]);
}

void Console::Type(const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t now = ::write(input_[1], text.data() + written, text.size() - written);
        if (now <= 0)
            throw std::runtime_error("the input pipe does not take the text");
        written += size_t(now);
    }
}

void Console::CloseInput()
{
    if (input_[1] >= 0)
        ::close(input_[1]);
    input_[1] = -1;
}

int Console::RunScripted(DialogHandlers& dialog, const std::string& input)
{
    Type(input);
    CloseInput();
    return frontEnd_->Run(dialog);
}

void Console::Start(DialogHandlers& dialog)
{
    ui_ = std::thread([this, &dialog] {
        const int result = frontEnd_->Run(dialog);
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        finished_ = true;
        changed_.notify_all();
    });
}

int Console::Finish()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(kGuardMs), [this] { return finished_; })) {
            ADD_FAILURE() << "the dialog did not end; closing its input";
            lock.unlock();
            CloseInput();
        }
    }
    ui_.join();
    return result_;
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
        frontEnd_.reset();  // it may still write a last line break
        std::fclose(outputFile_);
        collector_.join();
    }
    return Lines();
}

void Console::Collect()
{
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(output_[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        pending.append(chunk, size_t(got));
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            lines_.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending.empty())
        lines_.push_back(pending);
    changed_.notify_all();
}

}  // namespace haulmark::test
