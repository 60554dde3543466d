#include "app/DownloadApp.h"

#include <memory>
#include <utility>

#include "app/ErrorReporting.h"
#include "app/MainDownloadDialog.h"
#include "platform/TerminationSignals.h"

namespace haulmark {

namespace {

// Leaves the window on a termination signal as Cancel answered with Yes
// does: the transfer stops, its partial file keeps what came with its
// header, and the settings say where the next run resumes.
//
// The request runs on the UI thread, and never inside one of the window's
// handlers (a question waiting for its answer, the exit question's own wait
// for the transfer to stop): it waits until the handler has returned, then
// takes its turn again, so that the front end drops it if the handler closed
// the window meanwhile.
class LeaveOnTermination : public DialogHandlers {
public:
    LeaveOnTermination(FrontEnd& frontEnd, MainDownloadDialog& dialog, TerminationSignals* signals)
        : frontEnd_(frontEnd), dialog_(dialog), signals_(signals)
    {
        if (signals_)
            signals_->Watch([this](int) { PostRequest(); });
    }
    ~LeaveOnTermination() override
    {
        // The watcher is gone before anything it posts can be dropped.
        if (signals_)
            signals_->StopWatching();
        alive_.reset();
    }
    LeaveOnTermination(const LeaveOnTermination&) = delete;
    LeaveOnTermination& operator=(const LeaveOnTermination&) = delete;

    void OnInitDialog() override
    {
        InHandler([this] { dialog_.OnInitDialog(); });
    }
    void OnCommand(int id) override
    {
        InHandler([this, id] { dialog_.OnCommand(id); });
    }

    bool Failed() const { return failed_; }

private:
    // Nothing that goes wrong in the window's logic ends the program
    // unexplained: the error dialog says what, and the window closes.
    template <typename Handler>
    void InHandler(const Handler& handler)
    {
        ++handlersRunning_;
        try {
            handler();
        } catch (const std::exception& error) {
            Fail(error.what());
        } catch (...) {
            Fail("an unknown error");
        }
        if (--handlersRunning_ == 0 && std::exchange(deferred_, false))
            PostRequest();
    }

    void Fail(const std::string& what)
    {
        if (failed_)
            return;
        failed_ = true;
        ShowUnexpectedError(frontEnd_, what, dialog_.Session().support);
        frontEnd_.EndDialog(Answer::Cancel);
    }

    // Any thread. A task still queued when this object has gone does nothing.
    void PostRequest()
    {
        frontEnd_.PostToUi([alive = std::weak_ptr<LeaveOnTermination*>(alive_)] {
            if (const auto self = alive.lock())
                (*self)->Leave();
        });
    }

    void Leave()
    {
        if (handlersRunning_ > 0) {
            deferred_ = true;
            return;
        }
        InHandler([this] {
            if (dialog_.QueryExit(Answer::Yes))
                frontEnd_.EndDialog(Answer::Cancel);
        });
    }

    FrontEnd& frontEnd_;
    MainDownloadDialog& dialog_;
    TerminationSignals* const signals_;
    // Set before the watcher starts and reset after it has ended; only the
    // UI thread reads it meanwhile, through the tasks' weak pointers.
    std::shared_ptr<LeaveOnTermination*> alive_ = std::make_shared<LeaveOnTermination*>(this);
    // UI thread only.
    int handlersRunning_ = 0;
    bool deferred_ = false;
    bool failed_ = false;
};

}  // namespace

CommandLineSwitches ParseSwitches(const std::vector<std::string>& arguments)
{
    CommandLineSwitches switches;
    for (const std::string& argument : arguments) {
        const bool marked = !argument.empty() && (argument[0] == '-' || argument[0] == '/');
        const std::string name = marked ? argument.substr(1) : argument;
        if (name == "OutputDebugInfo")
            switches.outputDebugInfo = true;
        else if (name == "NoResume")
            switches.noResume = true;
    }
    return switches;
}

int RunDownloadApp(FrontEnd& frontEnd, const CommandLineSwitches& switches, TerminationSignals* signals)
{
    MainDownloadDialog dialog(frontEnd, switches);
    LeaveOnTermination handlers(frontEnd, dialog, signals);
    const int result = frontEnd.Run(handlers);
    return handlers.Failed() ? kAppFailed : result;
}

}  // namespace haulmark
