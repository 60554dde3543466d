#pragma once

#include <cerrno>
#include <string>
#include <vector>

namespace haulmark {

// Results of ShellExecute: above kShellSuccessAbove when the program was
// started, one of the failures otherwise.
namespace ShellResult {
constexpr int FileNotFound = 2;
constexpr int AccessDenied = 5;
constexpr int CannotStart = 11;     // the program exists but could not be run
constexpr int NoAssociation = 31;   // no program to open the file with, or an unknown verb
constexpr int Started = 42;
}  // namespace ShellResult
constexpr int kShellSuccessAbove = 32;

// The CreateProcess error after which the program is tried again with
// elevated rights.
#ifdef _WIN32
constexpr int kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED
#else
constexpr int kElevationRequired = EPERM;
#endif

// On Windows both are ShellExecuteA and CreateProcessA, errorCode a Win32
// error code, and the words follow the Windows command-line rules
// (CommandLineToArgv) instead of a shell's. On Linux:
// verb "open": a native executable (ELF, or a script starting with "#!") is
// made executable by its owner and started with folder as its working
// directory (parameters, when given, split as a shell would); any other
// file goes to xdg-open. verb "runas": pkexec runs file with its parameters.
// The program is started detached and never waited for.
int ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                 const std::string& folder);

// Starts program, the whole text being its path (not split at blanks), in
// folder (the current one when empty), detached. False on failure, with the
// errno in errorCode.
bool CreateProcess(const std::string& program, const std::string& folder, int& errorCode);

// The words of text as a shell splits them: blanks separate, '...' is
// literal, "..." keeps blanks and honours \" \\ \$ \`, a backslash outside
// quotes takes the next character as it is.
std::vector<std::string> SplitShellWords(const std::string& text);
// text as one double-quoted word that SplitShellWords gives back unchanged.
std::string QuoteShellWord(const std::string& text);

}  // namespace haulmark
