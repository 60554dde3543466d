#include "app/DownloadApp.h"

#include "app/MainDownloadDialog.h"

namespace haulmark {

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

int RunDownloadApp(FrontEnd& frontEnd, const CommandLineSwitches& switches)
{
    MainDownloadDialog dialog(frontEnd, switches);
    return frontEnd.Run(dialog);
}

}  // namespace haulmark
