#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace haulmark::test {

// Two local users without privileges, for what one can do to the other
// through a folder they share. The tests run as root and become them in
// forked children.
constexpr uid_t kUserA = 65534;
constexpr uid_t kUserB = 65533;

// How a child run as another user ended, and the text its work returned.
struct ChildRun {
    bool ended = false;    // false: still running at the guard time, killed
    bool crashed = false;  // ended by a signal or an exception
    std::string report;
};

namespace detail {

// The forked child: becomes the user, runs work, writes its report and
// ends. It never returns into the test framework, not even by an
// exception; an escaping one ends it with status 2, counted as a crash.
[[noreturn]] inline void RunChild(uid_t id, const std::function<std::string()>& work, int reportPipe)
{
    std::string report;
    int status = 0;
    try {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(id) == 0 && ::setuid(id) == 0;
        report = dropped ? work() : "could not become the user";
    } catch (...) {
        status = 2;
    }
    for (size_t done = 0; done < report.size();) {
        const ssize_t n = ::write(reportPipe, report.data() + done, report.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::_exit(status);
}

// Reads the child's report until it closes the pipe (true) or the guard
// time runs out (false).
inline bool ReadReport(int reportPipe, std::chrono::milliseconds guard, std::string& report)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + guard;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd readable{reportPipe, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(reportPipe, buffer, sizeof buffer);
        if (n <= 0)
            return true;
        report.append(buffer, size_t(n));
    }
}

}  // namespace detail

// Runs work in a forked child as user (and group) id. The child's work may
// not use the test framework's checks; it returns a text for the parent to
// check instead. A child that runs past guard is killed: a hang.
inline ChildRun RunAsUser(uid_t id, const std::function<std::string()>& work,
                          std::chrono::milliseconds guard = std::chrono::seconds(20))
{
    ChildRun run;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        detail::RunChild(id, work, pipe[1]);
    }
    ::close(pipe[1]);
    const bool ended = child > 0 && detail::ReadReport(pipe[0], guard, run.report);
    ::close(pipe[0]);
    if (child <= 0)
        return run;
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.ended = ended;
    run.crashed = ended && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return run;
}

// Lets both users reach what lies below a temporary folder of root's.
inline void OpenToOtherUsers(const std::string& folder) { ::chmod(folder.c_str(), 0755); }

// The file type and permission bits of path itself (a link is not followed);
// 0 when nothing is there.
inline unsigned LinkModeOf(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode) : 0u;
}

// Sets the umask for a scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

}  // namespace haulmark::test
