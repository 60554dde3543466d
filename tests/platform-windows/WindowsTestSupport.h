/*
 * Helpers for the Windows tests: a scratch folder named from the process id and a counter,
 * whole-file reads and writes through the Win32 file calls, the path of the marker program beside
 * the test executable, and a polling wait for a file that another process fills. WaitForFile
 * relies on ReadWholeFile returning an empty string for a missing or unopenable file, so an absent
 * file and an empty one both mean "keep waiting".
 */
#pragma once

#include <string>

#include "platform/windows/Win32.h"

namespace haulmark::test {

// A folder of its own under the Wine prefix's temporary folder, removed with
// its files (one level) at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        // For example, process 4120 making its third folder gets <temp>haulmark-4120-2.
        // GetTempPathA ends its result with a backslash, so none is added here.
        path_ = std::string(base) + "haulmark-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter_++);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~ScratchFolder()
    {
        WIN32_FIND_DATAA found;
        // Only files one level down are deleted. The "." and ".." entries fail DeleteFileA and are
        // passed over, and a subfolder would make RemoveDirectoryA fail.
        const HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((path_ + "\\" + found.cFileName).c_str());
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(path_.c_str());
    }
    // Copying is removed so that a single object deletes the folder.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

private:
    // Shared by every instance and not guarded; it keeps folder names distinct within one process.
    static inline int counter_ = 0;
    std::string path_;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::string bytes;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

inline bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    // CREATE_ALWAYS truncates an existing file. Success needs the whole buffer to be written and
    // the close to succeed.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    return CloseHandle(file) && ok;
}

// The folder of the running test program, where the marker program lies.
inline std::string OwnFolder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string own(path, length);
    // Cuts at the last backslash: C:\tests\run.exe gives C:\tests.
    return own.substr(0, own.find_last_of('\\'));
}

inline std::string MarkerProgram() { return OwnFolder() + "\\" MARKER_PROGRAM_NAME; }

// Waits up to ten seconds for a file that another process writes.
inline std::string WaitForFile(const std::string& path)
{
    // 200 tries 50 ms apart make up the ten seconds. A file that stays empty gives the same empty
    // result as a missing one.
    for (int i = 0; i < 200; ++i) {
        const std::string bytes = ReadWholeFile(path);
        if (!bytes.empty())
            return bytes;
        Sleep(50);
    }
    return std::string();
}

}  // namespace haulmark::test
