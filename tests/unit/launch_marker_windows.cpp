// Started by the installer launch tests on Windows: writes into "marker" in
// its working folder the folder it was started in and its arguments, then
// ends. The file appears complete or not at all.
#include <cstdio>
#include <string>

#include "platform/windows/Win32.h"

int main(int argc, char** argv)
{
    char folder[MAX_PATH];
    std::string report = std::string("cwd=") + (GetCurrentDirectoryA(MAX_PATH, folder) ? folder : "?") + "\n";
    for (int i = 1; i < argc; ++i)
        report += std::string("arg=") + argv[i] + "\n";
    report += "end\n";
    FILE* file = std::fopen("marker.new", "wb");
    if (!file)
        return 1;
    const bool written = std::fwrite(report.data(), 1, report.size(), file) == report.size();
    if (std::fclose(file) != 0 || !written)
        return 1;
    return MoveFileExA("marker.new", "marker", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
