/*
 * Thin Windows clock helpers: millisecond ticks, sleeping, and this process's user and kernel CPU
 * time.
 */
#include "platform/Clock.h"

#include "platform/windows/Win32.h"

namespace haulmark {

// This is a 32-bit millisecond count, which wraps to zero about every 49.7 days.
uint32_t TickCount() { return GetTickCount(); }

void SleepMs(unsigned milliseconds) { Sleep(milliseconds); }

namespace {

double Seconds(const FILETIME& time)  // in 100 ns steps
{
    // For example, 25,000,000 units of 100 ns give 2.5 seconds.
    return double((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
}

}  // namespace

bool ProcessCpuSeconds(double& user, double& kernel)
{
    FILETIME created, exited, kernelTime, userTime;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernelTime, &userTime))
        return false;
    user = Seconds(userTime);
    kernel = Seconds(kernelTime);
    return true;
}

}  // namespace haulmark
