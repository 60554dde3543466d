/*
 * Runs a child program on a pseudo-terminal and keeps both a byte log and a VirtualScreen of
 * everything it writes. The constructor opens the pair and starts a collector thread that reads
 * the master side, feeds each chunk to the screen under mutex_ and wakes waiters on changed_.
 * WaitUntil, Bytes, Screen and Resize take the same lock. Type writes to the master as keyboard
 * input. Close releases this object's holds on the terminal side before joining the collector,
 * which stops only when a read fails. TerminalConsole runs a console front end with its output,
 * and optionally its input, on that terminal.
 */
#include "console/TerminalHarness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace haulmark::test {

// Both descriptors are close-on-exec, so a spawned child holds the terminal only through the dup2
// copies on 0 to 2.
PseudoTerminal::PseudoTerminal(unsigned short columns, unsigned short rows) : screen_(columns)
{
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (::openpty(&master_, &terminal_, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("no pseudo-terminal");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    collector_ = std::thread([this] { Collect(); });
}

PseudoTerminal::~PseudoTerminal()
{
    Close();
    ::close(master_);
}

std::FILE* PseudoTerminal::OpenOutput()
{
    // A duplicate is wrapped, so the fclose in Close leaves terminal_ itself open.
    output_ = ::fdopen(::fcntl(terminal_, F_DUPFD_CLOEXEC, 0), "w");
    if (!output_)
        throw std::runtime_error("no stream on the pseudo-terminal");
    return output_;
}

int PseudoTerminal::OpenInput() { return ::fcntl(terminal_, F_DUPFD_CLOEXEC, 0); }

pid_t PseudoTerminal::Spawn(const std::vector<std::string>& argv, const std::string& folder,
                            const std::map<std::string, std::string>& environment)
{
    // Everything the child needs is made before the fork: it only makes system calls.
    std::map<std::string, std::string> variables;
    // The environment is copied into a sorted map; an empty value in environment removes the
    // variable instead of setting it.
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const size_t equals = variable.find('=');
        if (equals != std::string::npos)
            variables[variable.substr(0, equals)] = variable.substr(equals + 1);
    }
    for (const auto& [name, value] : environment)
        value.empty() ? void(variables.erase(name)) : void(variables[name] = value);
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    for (const std::string& entry : entries)
        envp.push_back(const_cast<char*>(entry.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);

    // The parent returns the child's pid, or -1 if fork fails.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setsid();
    ::ioctl(terminal_, TIOCSCTTY, 0);
    // The terminal becomes the child's standard input, output and error; setsid and TIOCSCTTY just
    // above make it the controlling terminal.
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(terminal_, fd);
    // Exit status 127 reports a folder or program the child could not enter.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0)
        ::_exit(127);
    // An ignored signal stays ignored across exec: the program starts as a shell starts it.
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
}

void PseudoTerminal::Type(const std::string& text)
{
    if (::write(master_, text.data(), text.size()) != ssize_t(text.size()))
        ADD_FAILURE() << "the terminal did not take the typing";
}

void PseudoTerminal::Resize(unsigned short columns)
{
    std::lock_guard<std::mutex> lock(mutex_);
    winsize size{};
    ::ioctl(terminal_, TIOCGWINSZ, &size);
    size.ws_col = columns;
    ::ioctl(terminal_, TIOCSWINSZ, &size);
    // The screen takes the new width under the same lock the collector feeds it under.
    screen_.Resize(columns);
}

bool PseudoTerminal::WaitUntil(const std::function<bool(const VirtualScreen&)>& condition, const std::string& what)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked at once and again after each chunk the collector feeds, under the
    // lock, until kGuardMs passes.
    if (changed_.wait_for(lock, std::chrono::milliseconds(kGuardMs), [&] { return condition(screen_); }))
        return true;
    ADD_FAILURE() << "the terminal never showed " << what << "; it shows:\n" << ScreenText(screen_);
    return false;
}

std::string PseudoTerminal::Bytes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

VirtualScreen PseudoTerminal::Screen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy is returned, so the caller can read it while the collector keeps feeding.
    return screen_;
}

void PseudoTerminal::Close()
{
    if (output_) {
        std::fclose(output_);
        output_ = nullptr;
    }
    if (terminal_ >= 0) {
        ::close(terminal_);
        terminal_ = -1;
    }
    // Join blocks until the collector's read fails, so a child still holding the terminal keeps
    // Close waiting.
    if (collector_.joinable())
        collector_.join();
}

// Reading ends with EIO once no process has the terminal open any more.
void PseudoTerminal::Collect()
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(master_, chunk, sizeof chunk);
        // EINTR retries the read; end of file or any other error ends collection.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.append(chunk, size_t(got));
        screen_.Feed(std::string(chunk, size_t(got)));
        changed_.notify_all();
    }
}

// ---- TerminalConsole -------------------------------------------------------

TerminalConsole::TerminalConsole(unsigned short columns, Keys keys)
    : TerminalConsole(std::make_unique<PseudoTerminal>(columns), keys)
{
}

// OpenOutput and OpenInput are called on the parameter before terminal_ takes ownership, since the
// base class is built first.
TerminalConsole::TerminalConsole(std::unique_ptr<PseudoTerminal> terminal, Keys keys)
    : ConsoleDriver(terminal->OpenOutput(), keys == Keys::OnTheTerminal ? terminal->OpenInput() : -1),
      terminal_(std::move(terminal))
{
    // Ctrl-D at the start of a line ends the terminal's input.
    if (keys == Keys::OnTheTerminal)
        endInput_ = [this] { terminal_->Type("\n\x04"); };
}

TerminalConsole::~TerminalConsole() { End(); }

void TerminalConsole::End()
{
    EndFrontEnd();
    terminal_->Close();
}

// Lists rows, faults and wrapped rows, one per line, for failure messages.
std::string ScreenText(const VirtualScreen& screen)
{
    std::string text;
    for (const std::string& row : screen.Rows())
        text += "  | " + row + "\n";
    for (const std::string& fault : screen.Faults())
        text += "  fault: " + fault + "\n";
    for (const std::string& row : screen.Wrapped())
        text += "  wrapped: " + row + "\n";
    return text;
}

}  // namespace haulmark::test
