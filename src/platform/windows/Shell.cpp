#include "platform/Shell.h"

#include "platform/windows/Win32.h"

namespace haulmark {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

int ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                 const std::string& folder)
{
    const HINSTANCE result =
        ShellExecuteA(nullptr, verb.c_str(), file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                      folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    // Results above 32 are success; ShellExecute keeps every other within int.
    return code > kShellSuccessAbove ? ShellResult::Started : static_cast<int>(code);
}

bool CreateProcess(const std::string& program, const std::string& folder, int& errorCode)
{
    std::string commandLine = QuoteShellWord(program);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        errorCode = static_cast<int>(GetLastError());
        return false;
    }
    // Never waited for.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    errorCode = 0;
    return true;
}

// CommandLineToArgv's rules: blanks separate outside quotes; 2n backslashes
// before a quote give n and the quote opens or closes; 2n+1 give n and a
// literal quote; other backslashes are literal.
std::vector<std::string> SplitShellWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsBlank(c) && !quoted) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            size_t backslashes = 0;
            while (i < text.size() && text[i] == '\\')
                ++backslashes, ++i;
            if (i < text.size() && text[i] == '"') {
                word.append(backslashes / 2, '\\');
                if (backslashes % 2)
                    word += '"';
                else
                    quoted = !quoted;
            } else {
                word.append(backslashes, '\\');
                --i;
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

std::string QuoteShellWord(const std::string& text)
{
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Those before the closing quote are doubled, so that it closes.
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

}  // namespace haulmark
