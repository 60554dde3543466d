// haulmark: the buyer's program. Picks a front end, then runs the download
// window on it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/DownloadApp.h"
#include "platform/TerminationSignals.h"
#include "ui/console/ConsoleFrontEnd.h"

namespace haulmark {

#ifdef HAULMARK_WITH_WX
// Provided by the graphical front end's library.
std::unique_ptr<FrontEnd> MakeGuiFrontEnd(int& argc, char** argv);
#endif

namespace {

enum class Ui { Terminal, Graphical };

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// HAULMARK_UI=console or gui decides; otherwise a display means the GUI.
Ui ChosenUi(bool& explicitly)
{
    const char* ui = std::getenv("HAULMARK_UI");
    explicitly = ui && (std::strcmp(ui, "console") == 0 || std::strcmp(ui, "gui") == 0);
    if (explicitly)
        return std::strcmp(ui, "gui") == 0 ? Ui::Graphical : Ui::Terminal;
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") ? Ui::Graphical : Ui::Terminal;
}

std::unique_ptr<FrontEnd> MakeFrontEnd([[maybe_unused]] int& argc, [[maybe_unused]] char** argv)
{
    bool explicitly = false;
    if (ChosenUi(explicitly) == Ui::Graphical) {
#ifdef HAULMARK_WITH_WX
        return MakeGuiFrontEnd(argc, argv);
#else
        // A display alone is no request: only an explicit one hears why.
        if (explicitly)
            std::fputs("haulmark: this build has no graphical front end; using the terminal\n", stderr);
#endif
    }
    return std::make_unique<ConsoleFrontEnd>(0, stdout);
}

}  // namespace
}  // namespace haulmark

namespace haulmark {
namespace {

// 0 when the window closed with OK, 1 with Cancel, 2 when something went
// wrong that the program could not handle.
int Run(int argc, char** argv)
{
    std::unique_ptr<FrontEnd> frontEnd = MakeFrontEnd(argc, argv);
    // Installed once the toolkit has started, so that none of its own take
    // their place: Ctrl-C, SIGTERM and SIGHUP leave as Cancel answered with
    // Yes does, keeping the download for the next run.
    TerminationSignals signals;
    const CommandLineSwitches switches = ParseSwitches(std::vector<std::string>(argv + 1, argv + argc));
    const int result = RunDownloadApp(*frontEnd, switches, &signals);
    // The front end's last output, on a pipe that may be closed, while
    // SIGPIPE is still ignored.
    frontEnd.reset();
    return result == Answer::Ok ? 0 : result == kAppFailed ? 2 : 1;
}

}  // namespace
}  // namespace haulmark

int main(int argc, char** argv)
{
    // Whatever the window could not report ends here, with one line.
    try {
        return haulmark::Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "haulmark: %s\n", error.what());
    } catch (...) {
        std::fputs("haulmark: an unknown error\n", stderr);
    }
    return 2;
}
