/*
 * Gives the running program's path and name: OwnModulePath returns the override stored under the
 * mutex, or /proc/self/exe while none is set, and OwnProgramName always reads the real link.
 */
#include "platform/OwnModule.h"

#include <mutex>
#include <unistd.h>

namespace haulmark {

namespace {
std::mutex g_mutex;
std::string g_override;
}  // namespace

std::string OwnModulePath()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_override.empty() ? std::string("/proc/self/exe") : g_override;
}

void SetOwnModulePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = path;
}

std::string OwnProgramName()
{
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = length > 0 ? std::string(buffer, size_t(length)) : std::string("haulmark");
    path = path.substr(path.rfind('/') + 1);
    const size_t dot = path.rfind('.');
    // A dot at index 0 is kept, so ".cfg" stays whole, while "/opt/app/tool.bin" gives "tool".
    return dot == std::string::npos || dot == 0 ? path : path.substr(0, dot);
}

}  // namespace haulmark
