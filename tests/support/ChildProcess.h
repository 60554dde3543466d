#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace haulmark::test {

// The servers and tools the tests start (nginx, tinyproxy, openssl, the
// project's own servers) are always native Linux programs. A Windows test
// runs under Wine and starts them through native_child.py, which stands in
// for the process handle Wine does not give; paths handed to them go through
// NativePath.

// path as a native program names it: unchanged on Linux; under Wine the Unix
// path of a Windows one.
std::string NativePath(const std::string& path);
// Whether the native programs run as root (their configurations then name
// the user to stay).
bool NativeUserIsRoot();

// A native child process, ended (TERM, then KILL) when the object goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Terminate(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv (found on PATH unless a path) with stdin from /dev/null and
    // stdout appended to outputFile (discarded when empty); stderr goes there
    // too unless errorFile names a file of its own.
    bool Spawn(const std::vector<std::string>& argv, const std::string& outputFile,
               const std::string& errorFile = "");
    // Waits for the child to end; its exit status, or -1 when a signal ended
    // it or none runs.
    int Wait();
    // Ends the child: TERM, then KILL when it has not ended within 3 s.
    void Terminate();

private:
#ifdef _WIN32
    // The helper's connection to us (a Winsock SOCKET): closing it ends the
    // program.
    std::uintptr_t release_ = ~std::uintptr_t(0);
    std::string statusFile_;
#else
    pid_t pid_ = -1;
#endif
};

// Runs a command to its end; its exit status, or -1. Output is appended to
// outputFile, or discarded when it is empty.
int RunCommand(const std::vector<std::string>& argv, const std::string& outputFile = "");

// What a finished command printed, and how it ended.
struct CommandResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};
CommandResult RunCapturing(const std::vector<std::string>& argv);

#ifndef _WIN32
// Starts argv as ChildProcess::Spawn does. The process id, or -1.
pid_t SpawnWithOutput(const std::vector<std::string>& argv, const std::string& outputFile,
                      const std::string& errorFile = "");
// Ends pid: TERM, then KILL when it has not ended within graceMs; reaps it
// and sets pid to -1. Does nothing when pid is not positive.
void TerminateProcess(pid_t& pid, int graceMs);
#endif

}  // namespace haulmark::test
