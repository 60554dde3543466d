#pragma once

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "console/ConsoleHarness.h"
#include "console/VirtualScreen.h"

namespace haulmark::test {

// A pseudo-terminal of a fixed window size, with the settings a shell gives
// one. A thread of its own reads everything written to it, kept as bytes and
// as the screen a terminal would show.
class PseudoTerminal {
public:
    explicit PseudoTerminal(unsigned short columns, unsigned short rows = 24);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // A stream on the terminal, for a front end in this process.
    std::FILE* OpenOutput();
    // A descriptor of the terminal for a front end to read what is typed.
    int OpenInput();
    // Starts argv in folder on the terminal as its controlling terminal
    // (input, output and errors), with environment changes (an empty value
    // unsets). The process id, or -1.
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder,
                const std::map<std::string, std::string>& environment);
    // Types text on the terminal's keyboard.
    void Type(const std::string& text);
    // Resizes the window; only between draws, or the screen misreads them.
    void Resize(unsigned short columns);

    // Waits until condition holds for the screen; false, and a test
    // failure naming what, when it has not within the guard.
    bool WaitUntil(const std::function<bool(const VirtualScreen&)>& condition, const std::string& what);
    std::string Bytes();
    VirtualScreen Screen();
    // Closes this process's side of the terminal (the stream included) and
    // reads what is left: once nothing else writes to the terminal.
    void Close();

private:
    void Collect();

    int master_ = -1;
    int terminal_ = -1;
    std::FILE* output_ = nullptr;
    std::thread collector_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string bytes_;
    VirtualScreen screen_;
};

// The terminal front end printing to a pseudo-terminal. It reads a pipe
// (Type), or with Keys::OnTheTerminal the terminal itself, which echoes what
// is typed (terminal().Type).
class TerminalConsole : public ConsoleDriver {
public:
    enum class Keys { FromAPipe, OnTheTerminal };
    explicit TerminalConsole(unsigned short columns, Keys keys = Keys::FromAPipe);
    ~TerminalConsole();

    PseudoTerminal& terminal() { return *terminal_; }
    // Once the dialog has ended: the front end goes and the terminal is read to its end.
    void End();

private:
    TerminalConsole(std::unique_ptr<PseudoTerminal> terminal, Keys keys);

    std::unique_ptr<PseudoTerminal> terminal_;
};

// The rows of a screen as one text, for failure messages.
std::string ScreenText(const VirtualScreen& screen);

}  // namespace haulmark::test
