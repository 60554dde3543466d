#include "platform/Clock.h"

#include "platform/windows/Win32.h"

namespace haulmark {

uint32_t TickCount() { return GetTickCount(); }

void SleepMs(unsigned milliseconds) { Sleep(milliseconds); }

}  // namespace haulmark
