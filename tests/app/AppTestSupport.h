#pragma once

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#ifndef _WIN32
#include <dirent.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace haulmark::test {

// A user settings file of the test's own.
class OwnUserSettings {
public:
#ifdef _WIN32
    OwnUserSettings() : env_("HAULMARK_LOCAL_APPDATA", data_.path()) {}
    std::string FilePath() const { return data_.File("Kestrova\\UserSettings.xml"); }
#else
    OwnUserSettings() : env_("XDG_DATA_HOME", data_.path()) {}
    std::string FilePath() const { return data_.File("Kestrova/UserSettings.xml"); }
#endif

private:
    TempDir data_;
    ScopedEnv env_;
};

// Polls for condition (a guard against hanging, not a speed check).
inline bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits for a file that its writer renames into place when complete.
inline std::optional<std::string> WaitForFile(const std::string& path)
{
    if (!Eventually([&] { return PathExists(path); }))
        return std::nullopt;
    return ReadFileBytes(path);
}

#ifndef _WIN32
// Whether this process has any child process left, ended or not.
inline bool HasChildren()
{
    bool found = false;
    DIR* proc = opendir("/proc");
    while (proc && !found) {
        const dirent* entry = readdir(proc);
        if (!entry)
            break;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        std::string stat = ReadFileBytes(std::string("/proc/") + entry->d_name + "/stat");
        const size_t commEnd = stat.rfind(')');
        if (commEnd == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        found = sscanf(stat.c_str() + commEnd + 1, " %c %ld", &state, &parent) == 2 && parent == getpid();
    }
    if (proc)
        closedir(proc);
    return found;
}

constexpr uid_t kNobody = 65534;

// Runs body in a child process as the unprivileged user nobody and returns
// what body returned; nullopt when the child could not become nobody.
inline std::optional<std::string> RunAsNobody(const std::function<std::string()>& body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const bool dropped = setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                             setresuid(kNobody, kNobody, kNobody) == 0;
        const std::string result = dropped ? "ran:" + body() : "not-dropped";
        const ssize_t written = write(pipeEnds[1], result.data(), result.size());
        _exit(written == ssize_t(result.size()) ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        output.append(buffer, size_t(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (output.compare(0, 4, "ran:") != 0)
        return std::nullopt;
    return output.substr(4);
}
#endif

}  // namespace haulmark::test
