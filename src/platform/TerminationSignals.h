#pragma once

#include <functional>
#include <thread>

namespace haulmark {

// SIGINT, SIGTERM and SIGHUP as a request to leave in good order instead of
// the end of the process: the first one is handed to a watcher thread, which
// reports it; a second one ends the process at once, as the signal does by
// default. SIGPIPE is ignored, so that writing to a closed pipe fails instead
// of ending the process.
//
// The handler only writes the signal's number into a pipe. The pipe is made
// once and stays open for the life of the process: a handler still running on
// another thread while an object goes must never write into a descriptor that
// was closed and reused meanwhile.
//
// One object at a time in a process; it puts the earlier dispositions back
// when it goes.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Calls onSignal with the signal's number, on a thread of its own, for
    // the first signal, also one that came before this call.
    void Watch(std::function<void(int)> onSignal);
    // Ends the watch and joins its thread. A first signal that comes
    // afterwards is not reported; a second one still ends the process.
    void StopWatching();

#ifdef _WIN32
    // The session ends (log-off, shut-down): a window program gets no
    // console event for it, so its window reports it here. The watcher is
    // told SIGTERM as for a first event, unless an event came already; a
    // report is never counted as the second event. Any thread.
    static void ReportSessionEnding();
#endif

private:
    void WatchLoop(const std::function<void(int)>& onSignal);

    std::thread watcher_;
    int stopFd_ = -1;  // wakes the watcher to end
};

}  // namespace haulmark
