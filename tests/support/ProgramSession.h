#pragma once

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace haulmark::test {

// What is left of deadline in whole milliseconds (0 once it has passed), for
// the timeouts of the waits below.
int RemainingMs(std::chrono::steady_clock::time_point deadline);

// A program run with pipes on its standard input and output, read line by
// line: the test sends commands and waits for the lines the program prints.
class ProgramSession {
public:
    ProgramSession() = default;
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Starts argv in folder with environment changes (an empty value unsets).
    bool Start(const std::vector<std::string>& argv, const std::string& folder,
               const std::map<std::string, std::string>& environment);
    void Send(const std::string& line);
    void CloseInput();

    // Waits for a line that starts with prefix, after the lines already
    // taken; true when it came within timeoutMs (a guard against hangs).
    bool WaitForLine(const std::string& prefix, int timeoutMs = 60000);
    // The line WaitForLine found last.
    const std::string& LastMatch() const { return lastMatch_; }
    // Every line printed so far.
    std::vector<std::string> Lines();
    std::string Output();

    // Waits for the program to end; its exit status, or -1.
    int WaitForExit(int timeoutMs = 60000);

    // Signals: the running program, by its pid; after WaitForExit, the
    // signal that ended it (0 when it exited by itself or still runs).
    void SendSignal(int signal);
    pid_t Pid() const { return pid_; }
    int ExitSignal() const { return exitSignal_; }
    // Closes the test's end of the program's output: its writes fail from now on.
    void CloseOutput();

private:
    bool ReadMore(int timeoutMs);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    size_t taken_ = 0;
    std::string lastMatch_;
    int exitStatus_ = -1;
    int exitSignal_ = 0;
};

}  // namespace haulmark::test
