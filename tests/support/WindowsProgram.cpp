/*
 * Runs one program to its end with stdout and stderr both sent to a single inheritable file in a
 * fresh TempDir, then returns the file's text. The folder is deleted when the function returns.
 */
#include "support/WindowsProgram.h"

#include "platform/Shell.h"
#include "platform/windows/Win32.h"
#include "support/TempDir.h"

namespace haulmark::test {

CommandResult RunWindowsProgram(const std::vector<std::string>& argv)
{
    CommandResult result;
    if (argv.empty())
        return result;
    TempDir dir;
    const std::string outputPath = dir.File("output.txt");
    // bInheritHandle TRUE here, together with bInheritHandles TRUE in CreateProcessA, is what
    // passes the file handle to the child.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE)
        return result;
    std::string commandLine;
    for (const std::string& word : argv)
        commandLine += (commandLine.empty() ? "" : " ") + QuoteShellWord(word);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessA(argv[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // The parent's copy is closed at once; the child keeps its own.
    CloseHandle(output);
    if (!started)
        return result;
    DWORD exitCode = 0;
    // status is set only when the child ends within 60000 ms and its exit code can be read.
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &exitCode))
        result.status = static_cast<int>(exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.out = ReadFileBytes(outputPath);
    return result;
}

}  // namespace haulmark::test
