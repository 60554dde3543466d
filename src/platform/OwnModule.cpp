/*
 * Keeps a process-wide override of the program file's path under a mutex; an empty override means
 * /proc/self/exe.
 */
#include "platform/OwnModule.h"

#include <mutex>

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

}  // namespace haulmark
