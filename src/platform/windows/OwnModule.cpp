/*
 * Reports the running program's path and a short name for it. OwnModulePath returns the path set
 * through SetOwnModulePath when one was given, and otherwise the module file name read from the
 * system. The mutex guards that shared override. OwnProgramName reads the system path and ignores
 * the override.
 */
#include "platform/OwnModule.h"

#include <mutex>

#include "platform/windows/Win32.h"

namespace haulmark {

namespace {

std::mutex g_mutex;
std::string g_override;

// The full path of the running program; empty when it does not fit.
std::string ModuleFileName()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::string();
        // A length equal to the size means the name was cut to fit the buffer.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // The buffer starts at MAX_PATH (260) and doubles while the name fills it: 520, 1040 and
        // so on up to 33280, where a name that still fills it gives empty.
        if (path.size() >= 32768)
            return std::string();
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::string OwnModulePath()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_override.empty() ? ModuleFileName() : g_override;
}

void SetOwnModulePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = path;
}

std::string OwnProgramName()
{
    std::string path = ModuleFileName();
    if (path.empty())
        path = "haulmark";
    // npos + 1 wraps to 0, so a path with no separator is kept whole. A name such as ".profile",
    // with its dot first, keeps its dot.
    path = path.substr(path.find_last_of("/\\") + 1);
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || dot == 0 ? path : path.substr(0, dot);
}

}  // namespace haulmark
