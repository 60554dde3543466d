#include "support/ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <winsock2.h>

#include "platform/Shell.h"
#include "platform/windows/Win32.h"
#include "support/TempDir.h"

namespace haulmark::test {

namespace {

constexpr int kGraceMs = 3000;
// How long the helper may take to report an end it was asked for.
constexpr int kReportSlackMs = 5000;
// A guard against hangs for commands run to their end.
constexpr int kCommandLimitMs = 300000;
// How long Python may take to start the helper on a busy machine.
constexpr int kHelperStartMs = 60000;

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

// Wine's own exports for crossing between its drives and the Unix file
// system; absent on Windows, where native programs do not exist.
template <typename Function>
Function WineExport(const char* name)
{
    const auto found = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
    if (!found)
        throw std::runtime_error(std::string("native programs need Wine (no ") + name + ")");
    return found;
}

// The Windows name of a Unix path, for CreateProcess.
std::wstring WindowsPathOf(const std::string& unixPath)
{
    using ToDos = wchar_t*(CDECL*)(const char*);
    wchar_t* dos = WineExport<ToDos>("wine_get_dos_file_name")(unixPath.c_str());
    if (!dos)
        throw std::runtime_error("no Windows name for " + unixPath);
    std::wstring path(dos);
    HeapFree(GetProcessHeap(), 0, dos);
    return path;
}

std::string StatusFileName()
{
    static int counter = 0;
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "haulmark-child-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++) + ".status";
}

// A loopback port for the helper to connect to; INVALID_SOCKET on failure.
SOCKET LeaseListener(int& port)
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return INVALID_SOCKET;
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(listener);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return listener;
}

// The helper's connection, once it has made it; INVALID_SOCKET when it has
// not within kHelperStartMs. The listener stays open until then whatever a
// single select or accept says: a helper that connects to a closed listener
// is refused and never runs its program. Failures on the way are told on
// stderr, so that a test that fails here says why.
SOCKET AcceptLease(SOCKET listener)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHelperStartMs);
    while (Clock::now() < deadline) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        timeval slice{0, 200000};
        const int ready = ::select(0, &readable, nullptr, nullptr, &slice);
        if (ready < 0) {
            std::fprintf(stderr, "native child: select failed (%d), waiting on\n", WSAGetLastError());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (ready == 0)
            continue;
        const SOCKET lease = ::accept(listener, nullptr, nullptr);
        if (lease != INVALID_SOCKET)
            return lease;
        std::fprintf(stderr, "native child: accept failed (%d), waiting on\n", WSAGetLastError());
    }
    std::fprintf(stderr, "native child: the helper did not connect within %d s\n", kHelperStartMs / 1000);
    return INVALID_SOCKET;
}

// The exit status the helper wrote, once it is there.
bool ReadStatus(const std::string& file, int& status)
{
    const std::string text = ReadFileBytes(file);
    if (text.empty() || text.back() != '\n')
        return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    status = end != text.c_str() && *end == '\n' ? int(value) : -1;
    return true;
}

}  // namespace

std::string NativePath(const std::string& path)
{
    using ToUnix = char*(CDECL*)(const wchar_t*);
    char* unixPath = WineExport<ToUnix>("wine_get_unix_file_name")(Widen(path).c_str());
    if (!unixPath)
        throw std::runtime_error("no Unix name for " + path);
    std::string native(unixPath);
    HeapFree(GetProcessHeap(), 0, unixPath);
    return native;
}

bool NativeUserIsRoot()
{
    static const bool root = RunCapturing({"id", "-u"}).out == "0\n";
    return root;
}

bool ChildProcess::Spawn(const std::vector<std::string>& argv, const std::string& outputFile,
                         const std::string& errorFile)
{
    Terminate();
    int leasePort = 0;
    const SOCKET listener = LeaseListener(leasePort);
    if (listener == INVALID_SOCKET)
        return false;
    statusFile_ = StatusFileName();
    std::string commandLine = QuoteShellWord("python3") + " " + QuoteShellWord(HAULMARK_NATIVE_CHILD) +
                              " --lease-port " + std::to_string(leasePort) + " --status " +
                              QuoteShellWord(NativePath(statusFile_));
    if (!outputFile.empty())
        commandLine += " --out " + QuoteShellWord(NativePath(outputFile));
    if (!errorFile.empty())
        commandLine += " --err " + QuoteShellWord(NativePath(errorFile));
    commandLine += " --";
    for (const std::string& arg : argv)
        commandLine += " " + QuoteShellWord(arg);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring wideCommand = Widen(commandLine);
    // Wine runs a Unix program itself, with the command line split by the
    // Windows rules, and hands back no handles for it.
    const bool started = CreateProcessW(WindowsPathOf("/usr/bin/python3").c_str(), wideCommand.data(), nullptr,
                                        nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    if (started) {
        if (process.hThread)
            CloseHandle(process.hThread);
        if (process.hProcess)
            CloseHandle(process.hProcess);
        release_ = AcceptLease(listener);
    }
    ::closesocket(listener);
    return release_ != INVALID_SOCKET;
}

int ChildProcess::Wait()
{
    if (release_ == INVALID_SOCKET)
        return -1;
    int status = -1;
    for (int waited = 0; waited < kCommandLimitMs && !ReadStatus(statusFile_, status); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Terminate();
    return status;
}

void ChildProcess::Terminate()
{
    if (release_ == INVALID_SOCKET)
        return;
    ::closesocket(release_);
    release_ = INVALID_SOCKET;
    int status = 0;
    for (int waited = 0; waited < kGraceMs + kReportSlackMs && !ReadStatus(statusFile_, status); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    DeleteFileA(statusFile_.c_str());
}

}  // namespace haulmark::test
