#include "platform/TerminationSignals.h"

#include <atomic>
#include <csignal>
#include <utility>

#include "platform/windows/Win32.h"

// The console's control events stand for the signals: Ctrl+C is SIGINT,
// Ctrl+Break SIGBREAK, closing the console, logging off and shutting down
// SIGTERM. The system calls the handler on a thread of its own. A window
// program's session end comes to its window instead, which reports it.

namespace haulmark {

namespace {

std::atomic<int> gEventsReceived{0};
std::atomic<int> gFirstSignal{0};

// Made once and never closed, like the Linux layer's pipe: a handler still
// running while an object goes must never set a closed handle.
HANDLE SignalledEvent()
{
    static const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return event;
}

HANDLE StopEvent()
{
    static const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return event;
}

int SignalFor(DWORD controlType)
{
    switch (controlType) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
        return SIGBREAK;
    default:
        return SIGTERM;
    }
}

BOOL WINAPI OnControlEvent(DWORD controlType)
{
    // The second event: not handled, so the system ends the process.
    if (gEventsReceived.fetch_add(1) > 0)
        return FALSE;
    gFirstSignal = SignalFor(controlType);
    SetEvent(SignalledEvent());
    // After a close, log-off or shutdown event the process ends as soon as
    // the handler returns: wait here, so that the program leaves in good
    // order, until it exits or the system's timeout ends it.
    if (controlType != CTRL_C_EVENT && controlType != CTRL_BREAK_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void TerminationSignals::ReportSessionEnding()
{
    int none = 0;
    if (!SignalledEvent() || !gEventsReceived.compare_exchange_strong(none, 1))
        return;
    gFirstSignal = SIGTERM;
    SetEvent(SignalledEvent());
}

TerminationSignals::TerminationSignals()
{
    if (!SignalledEvent() || !StopEvent())
        return;
    ResetEvent(SignalledEvent());
    gEventsReceived = 0;
    SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

TerminationSignals::~TerminationSignals()
{
    StopWatching();
    SetConsoleCtrlHandler(OnControlEvent, FALSE);
}

void TerminationSignals::Watch(std::function<void(int)> onSignal)
{
    StopWatching();
    if (!SignalledEvent() || !StopEvent())
        return;
    ResetEvent(StopEvent());
    watcher_ = std::thread([this, onSignal = std::move(onSignal)] { WatchLoop(onSignal); });
}

void TerminationSignals::StopWatching()
{
    if (!watcher_.joinable())
        return;
    SetEvent(StopEvent());
    watcher_.join();
}

void TerminationSignals::WatchLoop(const std::function<void(int)>& onSignal)
{
    const HANDLE waits[2] = {StopEvent(), SignalledEvent()};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
        return;
    // A report that cannot be handed on (no memory) leaves the second event
    // to end the program.
    try {
        onSignal(gFirstSignal.load());
    } catch (...) {
    }
}

}  // namespace haulmark
