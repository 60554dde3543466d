#include "platform/Shell.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

extern char** environ;

namespace haulmark {

namespace {

// The parts of a spawn that must be released whatever happens.
class SpawnSettings {
public:
    SpawnSettings()
    {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSettings()
    {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // A session of its own, so that the child outlives this program and
    // its terminal; stdin from /dev/null; none of this program's other
    // descriptors; default signal handling and an empty signal mask.
    int Detach(const std::string& folder)
    {
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        int error = ::posix_spawnattr_setflags(&attributes_,
                                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (!error)
            error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        if (!error)
            error = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (!error)
            error = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (!error)
            error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        if (!error && !folder.empty())
            error = ::posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
        return error;
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Reaps the child when it ends, so that no zombie stays while this program
// runs. One waiting thread per child: it sleeps in waitpid on that child
// alone, so it takes no other part's children, and it needs no SIGCHLD
// handler. It ends with the child; at exit, threads still waiting simply go.
void ReapWhenDone(pid_t child)
{
    try {
        std::thread([child] {
            int status;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until this program ends.
    }
}

// Starts arguments[0] (found on PATH when searchPath) detached, in folder;
// 0 or the errno.
int SpawnDetached(const std::vector<std::string>& arguments, const std::string& folder, bool searchPath)
{
    SpawnSettings settings;
    if (const int error = settings.Detach(folder))
        return error;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = searchPath
                          ? ::posix_spawnp(&child, argv[0], settings.Actions(), settings.Attributes(), argv.data(), environ)
                          : ::posix_spawn(&child, argv[0], settings.Actions(), settings.Attributes(), argv.data(), environ);
    if (error)
        return error;
    ReapWhenDone(child);
    return 0;
}

// path made independent of the working directory the child gets.
std::string Absolute(const std::string& path)
{
    if (path.empty() || path[0] == kPathSeparator)
        return path;
    const std::string current = CurrentDirectory();
    return current.empty() ? path : current + kPathSeparator + path;
}

// The characters a backslash escapes inside double quotes.
bool IsEscapedInQuotes(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }

int ResultOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ShellResult::FileNotFound;
    case EACCES:
    case EPERM:
        return ShellResult::AccessDenied;
    default:
        return ShellResult::CannotStart;
    }
}

// Whether the file is an ELF program or a "#!" script, which run
// themselves; 0, or the errno when it cannot be read.
int CheckNative(const std::string& file, bool& native)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    char magic[4] = {};
    const ssize_t length = ::read(descriptor, magic, sizeof magic);
    ::close(descriptor);
    native = (length == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0) || (length >= 2 && magic[0] == '#' && magic[1] == '!');
    return 0;
}

int MakeOwnerExecutable(const std::string& file)
{
    struct stat info;
    if (::stat(file.c_str(), &info) != 0)
        return errno;
    if (info.st_mode & S_IXUSR)
        return 0;
    return ::chmod(file.c_str(), (info.st_mode & 07777) | S_IXUSR) == 0 ? 0 : errno;
}

int Open(const std::string& file, const std::string& parameters, const std::string& folder)
{
    const std::string path = Absolute(file);
    bool native = false;
    if (const int error = CheckNative(path, native))
        return ResultOfErrno(error);
    if (!native) {
        // xdg-open takes the file alone.
        return SpawnDetached({"xdg-open", path}, folder, true) == 0 ? ShellResult::Started
                                                                     : ShellResult::NoAssociation;
    }
    if (const int error = MakeOwnerExecutable(path))
        return ResultOfErrno(error);
    std::vector<std::string> arguments{path};
    if (!parameters.empty())
        for (std::string& word : SplitShellWords(parameters))
            arguments.push_back(std::move(word));
    const int error = SpawnDetached(arguments, folder, false);
    return error == 0 ? ShellResult::Started : ResultOfErrno(error);
}

int RunAs(const std::string& program, const std::string& parameters, const std::string& folder)
{
    std::vector<std::string> arguments{"pkexec", program};
    for (std::string& word : SplitShellWords(parameters))
        arguments.push_back(std::move(word));
    const int error = SpawnDetached(arguments, folder, true);
    return error == 0 ? ShellResult::Started : ResultOfErrno(error);
}

}  // namespace

int ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                 const std::string& folder)
{
    // A missing working folder would fail inside the child, looking like a
    // missing program.
    if (!folder.empty() && !IsFolder(folder))
        return ShellResult::FileNotFound;
    if (verb == "open")
        return Open(file, parameters, folder);
    if (verb == "runas")
        return RunAs(file, parameters, folder);
    return ShellResult::NoAssociation;
}

bool CreateProcess(const std::string& program, const std::string& folder, int& errorCode)
{
    errorCode = SpawnDetached({Absolute(program)}, folder, false);
    return errorCode == 0;
}

std::vector<std::string> SplitShellWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            word += text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? text.size() : end;
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size() && IsEscapedInQuotes(text[i + 1]))
                    ++i;
                word += text[i];
            }
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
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
    for (char c : text) {
        if (IsEscapedInQuotes(c))
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace haulmark
