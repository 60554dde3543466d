/*
 * Time helpers built on the standard clocks: a millisecond tick from the steady clock, a sleep,
 * and the process's user and kernel CPU time from getrusage.
 */
#include "platform/Clock.h"

#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace haulmark {

uint32_t TickCount()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Cut to 32 bits, the count wraps after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMs(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// tv_usec is microseconds, so it is divided by a million.
double Seconds(const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

}  // namespace

bool ProcessCpuSeconds(double& user, double& kernel)
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return false;
    user = Seconds(usage.ru_utime);
    kernel = Seconds(usage.ru_stime);
    return true;
}

}  // namespace haulmark
