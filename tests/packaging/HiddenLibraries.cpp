/*
 * Hides chosen shared libraries and folders from the processes the calling thread starts. It moves
 * the thread into a new private mount namespace, then bind-mounts an empty file over each matching
 * library and an empty folder over each given folder. The constructor works in a fixed order: it
 * makes the empty file and folder in scratch, enters the namespace, covers the libraries, then
 * covers the folders. The first failure is kept in error_ and stops the remaining steps. The
 * destructor rejoins the namespace saved in formerNamespace_ and returns to the saved working
 * folder.
 */
#include "packaging/HiddenLibraries.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace haulmark::test {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folders the loader takes the system's libraries from (merged /usr or not).
std::vector<std::string> LibraryFolders()
{
    std::vector<std::string> folders{"/lib", "/usr/lib", "/usr/local/lib"};
#ifdef HAULMARK_LIBRARY_ARCHITECTURE
    // Each of the three base folders also gets a subfolder named by HAULMARK_LIBRARY_ARCHITECTURE,
    // giving six folders in all.
    for (const char* base : {"/lib/", "/usr/lib/", "/usr/local/lib/"})
        folders.push_back(base + std::string(HAULMARK_LIBRARY_ARCHITECTURE));
#endif
    return folders;
}

// A name matches when it contains ".so" anywhere and starts with one of the prefixes. With prefix
// "libssl.", both libssl.so.3 and libssl.so match, but libssl3.so does not, because the prefix
// ends in a dot.
bool IsSharedLibraryOf(const std::string& name, const std::vector<std::string>& namePrefixes)
{
    if (name.find(".so") == std::string::npos)
        return false;
    for (const std::string& prefix : namePrefixes)
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

}  // namespace

HiddenLibraries::HiddenLibraries(const std::vector<std::string>& namePrefixes, const std::vector<std::string>& folders,
                                 const std::string& scratch)
{
    const std::string emptyFile = scratch + "/empty-library", emptyFolder = scratch + "/empty-folder";
    // O_TRUNC makes the file empty even if scratch already held one with content, and an empty
    // file is what the loader rejects.
    const int made = open(emptyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (made < 0) {
        error_ = SystemError("cannot create " + emptyFile);
        return;
    }
    close(made);
    // A folder left from an earlier run is accepted.
    if (mkdir(emptyFolder.c_str(), 0755) != 0 && errno != EEXIST) {
        error_ = SystemError("cannot create " + emptyFolder);
        return;
    }
    // On failure error_ is already set, and nothing gets covered.
    if (!EnterPrivateNamespace())
        return;
    CoverLibraries(namePrefixes, emptyFile);
    for (const std::string& folder : folders)
        if (error_.empty() && fs::is_directory(folder))
            Cover(folder, emptyFolder);
}

HiddenLibraries::~HiddenLibraries()
{
    // A value of -1 means the namespace was never entered, so there is nothing to rejoin.
    if (formerNamespace_ < 0)
        return;
    // Joining a mount namespace sets the folder to its root; the test goes on where it was.
    if (setns(formerNamespace_, CLONE_NEWNS) == 0 && !formerFolder_.empty())
        (void)chdir(formerFolder_.c_str());
    close(formerNamespace_);
}

bool HiddenLibraries::EnterPrivateNamespace()
{
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder))
        formerFolder_ = folder;
    // Opened before unshare, so the descriptor still names the calling thread's original
    // namespace, which is the one the destructor rejoins.
    formerNamespace_ = open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (formerNamespace_ < 0) {
        error_ = SystemError("cannot open the mount namespace");
        return false;
    }
    // unshare needs CAP_SYS_ADMIN, which is why the class needs root. If this fails, the saved
    // descriptor is dropped so the destructor does nothing.
    if (unshare(CLONE_NEWNS) != 0) {
        error_ = SystemError("unshare(CLONE_NEWNS)");
        close(formerNamespace_);
        formerNamespace_ = -1;
        return false;
    }
    // Mounts made here must not reach the namespace the copy was made from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error_ = SystemError("cannot make the mounts private");
        return false;
    }
    return true;
}

void HiddenLibraries::CoverLibraries(const std::vector<std::string>& namePrefixes, const std::string& emptyFile)
{
    // A name and the links to it lead to one file: cover each file once.
    std::set<std::string> files;
    for (const std::string& folder : LibraryFolders()) {
        std::error_code error;
        // The error_code overload turns a missing folder into an empty loop instead of an
        // exception.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            if (!IsSharedLibraryOf(entry.path().filename().string(), namePrefixes))
                continue;
            std::error_code notFound;
            // canonical resolves links, so libssl.so and libssl.so.3 both map to the one real
            // file. A dangling link sets notFound and is skipped.
            const fs::path file = fs::canonical(entry.path(), notFound);
            if (!notFound && fs::is_regular_file(file))
                files.insert(file.string());
        }
    }
    for (const std::string& file : files)
        if (error_.empty())
            Cover(file, emptyFile);
}

void HiddenLibraries::Cover(const std::string& target, const std::string& empty)
{
    // A bind mount needs matching kinds: the empty file goes over files and the empty folder over
    // folders. Only covers that succeed are recorded in covered_.
    if (mount(empty.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        error_ = SystemError("cannot cover " + target);
    else
        covered_.push_back(target);
}

}  // namespace haulmark::test
