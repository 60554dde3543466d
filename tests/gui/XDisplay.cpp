/*
 * Starts a private Xvfb server and drives its windows from outside by running xdotool, xprop and
 * ImageMagick's import, then parsing their text output into window ids, rectangles and colours.
 * VirtualDisplay::Start has to succeed first, because XDriver is built on the ":N" name it yields
 * and every XDriver call goes through Run with that DISPLAY. The wait helpers re-run a search
 * every 50 ms until a deadline. TraceFile re-reads its file every 20 ms and keeps a cursor across
 * calls, so each matching line is consumed only once.
 */
#include "gui/XDisplay.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace haulmark::test {

namespace {

using Clock = std::chrono::steady_clock;

// Splits PATH on ':' and looks for an executable named tool in each folder, falling back to
// "/usr/bin:/bin" when PATH is unset. Empty entries, as in "a::b", are skipped rather than read as
// the current folder.
bool OnPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The `<=` lets a trailing ':' yield one last empty entry, which is skipped; the npos check
    // below is what ends the loop.
    while (start <= folders.size()) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// With no newline, substr with npos keeps the whole text.
std::string FirstLine(const std::string& text)
{
    const size_t end = text.find('\n');
    return text.substr(0, end);
}

// Blank lines are dropped, so "a\n\nb" gives {"a", "b"}; a final line without a newline is kept.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool VirtualDisplay::Start(std::string& why)
{
    // The tools are checked before anything starts, so a missing one gives the caller a reason to
    // skip instead of a later failure.
    for (const char* tool : {"Xvfb", "xdotool", "xprop", "import"}) {
        if (!OnPath(tool)) {
            why = std::string(tool) + " is not installed (packages: xvfb xdotool x11-utils imagemagick)";
            return false;
        }
    }
    // Xvfb picks a free display number itself and writes it to the pipe once
    // it accepts clients.
    int ready[2];
    if (::pipe(ready) != 0) {
        why = "no pipe";
        return false;
    }
    pid_ = ::fork();
    // In the child, stdio goes to /dev/null and the pipe's write end is handed to Xvfb by its
    // descriptor number. If exec fails, _exit(127) ends the child without running the parent's
    // cleanup.
    if (pid_ == 0) {
        // A test that is killed takes its display with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(ready[0]);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        const std::string fd = std::to_string(ready[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Reads in 100 ms polls until a newline arrives. For example, "99\n" leaves "99" after
    // FirstLine, and the name becomes ":99".
    while (Clock::now() < deadline) {
        pollfd wait{ready[0], POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        char chunk[32];
        const ssize_t got = ::read(ready[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        number.append(chunk, size_t(got));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(ready[0]);
    number = FirstLine(number);
    // Anything empty or non-numeric counts as a failed start, and the child is stopped before
    // returning.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        why = "Xvfb did not start";
        Stop();
        return false;
    }
    name_ = ":" + number;
    return true;
}

void VirtualDisplay::Stop() { TerminateProcess(pid_, 5000); }

CommandResult XDriver::Run(const std::vector<std::string>& tool)
{
    // env sets DISPLAY only for the tool, so this process's own environment stays unchanged.
    std::vector<std::string> argv{"env", "DISPLAY=" + display_};
    argv.insert(argv.end(), tool.begin(), tool.end());
    return RunCapturing(argv);
}

std::string XDriver::WaitForWindow(const std::string& nameRegex, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // do-while makes even a zero timeout try the search once; only the first id xdotool lists is
    // returned.
    do {
        const CommandResult found = Run({"xdotool", "search", "--onlyvisible", "--name", nameRegex});
        if (found.status == 0 && !FirstLine(found.out).empty())
            return FirstLine(found.out);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return "";
}

std::vector<std::string> XDriver::WindowsOfClass(const std::string& windowClass)
{
    return Lines(Run({"xdotool", "search", "--onlyvisible", "--class", windowClass}).out);
}

std::vector<std::string> XDriver::WindowsNamed(const std::string& nameRegex)
{
    return Lines(Run({"xdotool", "search", "--onlyvisible", "--name", nameRegex}).out);
}

bool XDriver::Geometry(const std::string& window, ScreenRect& rect)
{
    // "X=..", "Y=..", "WIDTH=..", "HEIGHT=.." lines.
    const CommandResult shell = Run({"xdotool", "getwindowgeometry", "--shell", window});
    const std::pair<std::string, int*> fields[] = {
        {"X=", &rect.x}, {"Y=", &rect.y}, {"WIDTH=", &rect.width}, {"HEIGHT=", &rect.height}};
    // Each of the four prefixes found counts once, so success needs a zero exit status and all of
    // X, Y, WIDTH and HEIGHT.
    int found = 0;
    for (const std::string& line : Lines(shell.out)) {
        for (const auto& [prefix, field] : fields) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                *field = std::atoi(line.c_str() + prefix.size());
                ++found;
            }
        }
    }
    return shell.status == 0 && found == 4;
}

bool XDriver::ScreenSize(ScreenRect& rect)
{
    const CommandResult size = Run({"xdotool", "getdisplaygeometry"});
    rect = ScreenRect();
    return size.status == 0 && std::sscanf(size.out.c_str(), "%d %d", &rect.width, &rect.height) == 2;
}

std::vector<unsigned> XDriver::Colours(const ScreenRect& rect)
{
    // ImageMagick's text form: a comment, then "X,Y: (R,G,B)  #RRGGBB  name".
    const std::string crop = std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" +
                             std::to_string(rect.x) + "+" + std::to_string(rect.y);
    // The crop geometry reads WIDTHxHEIGHT+X+Y, for example "10x2+5+7".
    const CommandResult text = Run({"import", "-window", "root", "-crop", crop, "-depth", "8", "txt:-"});
    std::vector<unsigned> colours;
    for (const std::string& line : Lines(text.out)) {
        const size_t hash = line.find('#');
        // A leading '#' marks ImageMagick's header comment. Otherwise the six hex digits after the
        // '#' are one pixel's colour.
        if (line.empty() || line[0] == '#' || hash == std::string::npos)
            continue;
        colours.push_back(unsigned(std::strtoul(line.substr(hash + 1, 6).c_str(), nullptr, 16)));
    }
    // A partial read yields nothing: a 10x2 rect must give exactly 20 colours, or the result is
    // cleared.
    if (text.status != 0 || colours.size() != size_t(rect.width) * size_t(rect.height))
        colours.clear();
    return colours;
}

bool XDriver::WaitUntilGone(const std::string& nameRegex, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        const CommandResult found = Run({"xdotool", "search", "--onlyvisible", "--name", nameRegex});
        // A nonzero search status is treated the same as empty output, meaning no visible match
        // remains.
        if (found.status != 0 || found.out.empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return false;
}

bool XDriver::Keys(const std::string& window, const std::vector<std::string>& keys)
{
    // With no window manager, focus has to be set explicitly, and --sync waits until it is set.
    // --clearmodifiers releases held modifiers, and keys go 30 ms apart.
    std::vector<std::string> command{"xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", "--delay",
                                     "30"};
    command.insert(command.end(), keys.begin(), keys.end());
    return Run(command).status == 0;
}

bool XDriver::Type(const std::string& window, const std::string& text)
{
    return Run({"xdotool", "windowfocus", "--sync", window, "type", "--delay", "1", text}).status == 0;
}

std::string XDriver::Property(const std::string& window, const std::string& name)
{
    return FirstLine(Run({"xprop", "-id", window, name}).out);
}

bool XDriver::Screenshot(const std::string& window, const std::string& path)
{
    return Run({"import", "-window", window, path}).status == 0;
}

std::vector<std::string> TraceFile::Lines() const
{
    std::vector<std::string> lines;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string TraceFile::Listing() const
{
    std::string listing;
    for (const std::string& line : Lines())
        listing += "  | " + line + "\n";
    return listing;
}

bool TraceFile::WaitForLine(const std::string& prefix, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Re-reads the whole file each round but resumes at taken_. Lines scanned without a match are
    // consumed too, so a later call never matches them. At least one scan happens even with a zero
    // timeout.
    for (;;) {
        const std::vector<std::string> lines = Lines();
        for (; taken_ < lines.size(); ++taken_) {
            if (lines[taken_].compare(0, prefix.size(), prefix) == 0) {
                lastMatch_ = lines[taken_++];
                return true;
            }
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ArtifactPath(const std::string& name)
{
    std::string folder = HAULMARK_GUI_ARTIFACTS;
    // Makes each prefix up to every '/' in turn; the search starts at 1, so a leading '/' gives no
    // empty prefix. For "a/b/c" it makes "a", "a/b", then "a/b/c". mkdir's failures, such as a
    // folder that already exists, are ignored.
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0755);
        if (slash == std::string::npos)
            break;
    }
    return folder + "/" + name;
}

}  // namespace haulmark::test
