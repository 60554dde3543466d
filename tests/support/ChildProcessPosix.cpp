/*
 * Path translation and child processes on POSIX: paths pass through unchanged, children are
 * started with posix_spawnp and ended with SIGTERM, then SIGKILL. ChildProcess keeps only a pid.
 * Spawn ends any earlier child first. Wait and Terminate both reap the child and reset the pid to
 * -1, so the destructor's Terminate does nothing after either.
 */
#include "support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed whole to the child, which inherits this process's environment.
extern char** environ;

namespace haulmark::test {

std::string NativePath(const std::string& path) { return path; }

bool NativeUserIsRoot() { return geteuid() == 0; }

pid_t SpawnWithOutput(const std::vector<std::string>& argv, const std::string& outputFile,
                      const std::string& errorFile)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::string output = outputFile.empty() ? "/dev/null" : outputFile;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output appends across spawns, while a separate error file is truncated each time.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (errorFile.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawnp searches PATH when args[0] has no slash. On a non-zero return pid is reset,
    // because its value is not relied on.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void TerminateProcess(pid_t& pid, int graceMs)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // Checks every 10 ms, so the 3000 ms grace gives up to 300 checks before SIGKILL. waitpid with
    // WNOHANG both detects the end and reaps the child.
    for (int waited = 0; waited < graceMs; waited += 10) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

bool ChildProcess::Spawn(const std::vector<std::string>& argv, const std::string& outputFile,
                         const std::string& errorFile)
{
    Terminate();
    pid_ = SpawnWithOutput(argv, outputFile, errorFile);
    return pid_ > 0;
}

int ChildProcess::Wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    const bool reaped = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    // A child ended by a signal, such as SIGTERM, or a failed waitpid gives -1.
    return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Terminate() { TerminateProcess(pid_, 3000); }

}  // namespace haulmark::test
