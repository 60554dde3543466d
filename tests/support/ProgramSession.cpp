/*
 * Runs a program through fork and exec, with its stdin fed through one pipe and its stdout and
 * stderr merged into another, and reads that output as lines. ReadMore moves bytes into pending_
 * and splits off complete lines into lines_. WaitForLine scans lines_ from taken_ onward, so each
 * line satisfies at most one wait. Lines, Output, WaitForExit and CloseOutput drain whatever is
 * left. Start must come first; the other members test input_, output_ and pid_ against negative
 * values before touching them.
 */
#include "support/ProgramSession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace haulmark::test {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

// Zero once the deadline has passed, so callers can test for it; poll treats 0 as "do not block".
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Closing stdin first lets a program that reads it see end of file. The program is then killed and
// reaped in any case, so no zombie remains.
ProgramSession::~ProgramSession()
{
    CloseInput();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0)
        ::close(output_);
}

bool ProgramSession::Start(const std::vector<std::string>& argv, const std::string& folder,
                           const std::map<std::string, std::string>& environment)
{
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program. dup2 clears that flag on the
    // copies at 0, 1 and 2, which is why the child still has them.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        return false;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::dup2(fromChild[1], 2);
        // 127 reports a failed chdir or exec, as shells do for a command that is not found.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        // An empty value unsets the variable, so a map entry can remove an inherited one.
        for (const auto& [name, value] : environment)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
        // An ignored signal stays ignored across exec: the program starts
        // with SIGPIPE as a shell gives it, not as this process keeps it.
        ::signal(SIGPIPE, SIG_DFL);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The parent keeps only the write end of stdin and the read end of the output. Closing the
    // other ends is what lets end of file arrive once the child exits.
    input_ = toChild[1];
    output_ = fromChild[0];
    ::signal(SIGPIPE, SIG_IGN);
    return pid_ > 0;
}

void ProgramSession::Send(const std::string& line)
{
    // Start ignores SIGPIPE in this process, so writing to a program that has ended fails instead
    // of ending the test. The write's result is dropped.
    const std::string text = line + "\n";
    if (input_ >= 0) {
        ssize_t written = ::write(input_, text.data(), text.size());
        (void)written;
    }
}

void ProgramSession::CloseInput()
{
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

bool ProgramSession::ReadMore(int timeoutMs)
{
    if (output_ < 0)
        return false;
    // A timeoutMs of 0 only checks whether data is ready; Lines uses that to drain without
    // blocking.
    pollfd wait{output_, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    // End of file or a read error closes the output. An unterminated last line still reaches
    // lines_.
    if (n <= 0) {
        ::close(output_);
        output_ = -1;
        if (!pending_.empty())
            lines_.push_back(pending_), pending_.clear();
        return false;
    }
    pending_.append(buffer, size_t(n));
    // For example, pending_ holding "a\nb" yields the line "a" and keeps "b" until its newline
    // arrives.
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        lines_.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
    return true;
}

bool ProgramSession::WaitForLine(const std::string& prefix, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (taken_ < lines_.size()) {
            const std::string& line = lines_[taken_++];
            // rfind at position 0 tests for the prefix at the start, so an empty prefix matches
            // the next line.
            if (line.rfind(prefix, 0) == 0) {
                lastMatch_ = line;
                return true;
            }
        }
        if (output_ < 0 || RemainingMs(deadline) == 0)
            return false;
        // Waits at most 200 ms at a time so the deadline is checked again. Once ReadMore closes
        // the output, the next pass scans the last lines and then returns false.
        ReadMore(std::min(RemainingMs(deadline), 200));
    }
}

std::vector<std::string> ProgramSession::Lines()
{
    // Reads until nothing is ready or the output has ended.
    while (ReadMore(0)) {
    }
    return lines_;
}

std::string ProgramSession::Output()
{
    std::string text;
    for (const std::string& line : Lines())
        text += line + "\n";
    // Once the output has closed, ReadMore has moved pending_ into lines_. Before that, pending_
    // holds an unfinished line with no newline added.
    return text + pending_;
}

int ProgramSession::WaitForExit(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
        int status = 0;
        // Output is read while waiting, so a program blocked on a full pipe can go on and exit.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // The status is kept, so a later call returns the same value. A death by signal gives
            // -1 here, with the signal stored in exitSignal_.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            exitSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        // On timeout pid_ stays set, so the destructor still kills the program.
        if (RemainingMs(deadline) == 0)
            return -1;
        if (!ReadMore(50))
            ::usleep(20000);
    }
    // Collects what the program wrote before it ended.
    Lines();
    return exitStatus_;
}

void ProgramSession::SendSignal(int signal)
{
    if (pid_ > 0)
        ::kill(pid_, signal);
}

void ProgramSession::CloseOutput()
{
    // Takes in the output that is ready before the pipe closes, so lines already written are kept.
    Lines();
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

}  // namespace haulmark::test
