// Started by the launch tests: writes into "marker" in its working folder
// how it was started, then ends. The file appears complete or not at all.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

std::string LinkTarget(const char* link)
{
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, size_t(length));
}

// Descriptors beyond 0-2, not counting the one reading the folder.
int ExtraDescriptors()
{
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(folder)) {
            const int fd = atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(folder))
                ++count;
        }
        closedir(folder);
    }
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    char cwd[4096];
    std::string report = std::string("cwd=") + (getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    report += "stdin=" + LinkTarget("/proc/self/fd/0") + "\n";
    report += std::string("session=") + (getsid(0) == getpid() ? "own" : "shared") + "\n";
    report += "extra descriptors=" + std::to_string(ExtraDescriptors()) + "\n";
    for (int i = 1; i < argc; ++i)
        report += std::string("arg=") + argv[i] + "\n";
    FILE* file = fopen("marker.partial", "wb");
    if (!file)
        return 1;
    fputs(report.c_str(), file);
    fclose(file);
    return rename("marker.partial", "marker") == 0 ? 0 : 1;
}
