#include "platform/WakeEvent.h"

#include <winsock2.h>

#include "platform/windows/Win32.h"

namespace haulmark {

namespace {

HANDLE EventOf(intptr_t event) { return reinterpret_cast<HANDLE>(event); }

}  // namespace

WakeEvent::~WakeEvent()
{
    const intptr_t event = event_.exchange(-1);
    if (event != -1)
        CloseHandle(EventOf(event));
}

bool WakeEvent::Create()
{
    if (event_.load() != -1)
        return true;
    // Auto-reset: a wait that sees it set clears it.
    const HANDLE made = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!made)
        return false;
    event_ = reinterpret_cast<intptr_t>(made);
    return true;
}

void WakeEvent::Set()
{
    const intptr_t event = event_.load();
    if (event != -1)
        SetEvent(EventOf(event));
}

// A socket is waited for through an event of its own, tied to it for this
// wait only (WSAEventSelect leaves the socket non-blocking, as its reader
// wants it anyway).
bool WakeEvent::Wait(int socket, int timeoutMs, bool& woken, bool& readable)
{
    woken = readable = false;
    HANDLE handles[2] = {EventOf(event_.load()), nullptr};
    DWORD count = 1;
    if (socket >= 0) {
        handles[1] = WSACreateEvent();
        if (handles[1] == WSA_INVALID_EVENT)
            return false;
        if (WSAEventSelect(SOCKET(socket), handles[1], FD_READ | FD_CLOSE) != 0) {
            WSACloseEvent(handles[1]);
            return false;
        }
        count = 2;
    }
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, DWORD(timeoutMs < 0 ? 0 : timeoutMs));
    if (result == WAIT_OBJECT_0)
        woken = true;
    else if (result == WAIT_OBJECT_0 + 1)
        readable = true;
    if (count == 2) {
        WSAEventSelect(SOCKET(socket), nullptr, 0);
        WSACloseEvent(handles[1]);
    }
    return result != WAIT_FAILED;
}

}  // namespace haulmark
