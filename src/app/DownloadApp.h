#pragma once

#include <string>
#include <vector>

#include "app/FrontEnd.h"

namespace haulmark {

class TerminationSignals;

// The two switches of the command line.
struct CommandLineSwitches {
    bool outputDebugInfo = false;  // "OutputDebugInfo": trace every exchange into HTTPOut.txt
    bool noResume = false;         // "NoResume": never keep a partial download for a later run
};

// Reads the switches from the arguments after the program name: each may
// carry one leading '-' or '/'; the comparison is exact; anything else is
// ignored.
CommandLineSwitches ParseSwitches(const std::vector<std::string>& arguments);

// What RunDownloadApp gives when something went wrong that the window's
// logic did not expect (an exception): the error dialog has said what.
constexpr int kAppFailed = -1;

// Runs the main download window modally on the front end; its result
// (Answer::Ok, Answer::Cancel or kAppFailed). With signals, a termination signal leaves
// the window as Cancel answered with Yes does (the progress is kept for the
// next run); their watch ends before the window's logic goes.
int RunDownloadApp(FrontEnd& frontEnd, const CommandLineSwitches& switches, TerminationSignals* signals = nullptr);

}  // namespace haulmark
