#pragma once

#include <cstdint>

namespace haulmark {

// Milliseconds of a monotonic clock, truncated to 32 bits: compare with
// unsigned subtraction so that the wrap after 49 days does no harm.
uint32_t TickCount();

void SleepMs(unsigned milliseconds);

// CPU seconds the whole process has used so far, all its threads (ended ones
// included), in user and in kernel mode; false when the system cannot say.
bool ProcessCpuSeconds(double& user, double& kernel);

}  // namespace haulmark
