#pragma once

#include <string>
#ifdef _WIN32
#include "support/ChildProcess.h"
#else
#include <sys/mount.h>
#endif

namespace haulmark::test {

// A small file system of its own over folder, so that a disk fills up for
// real (needs the right to mount; tests skip without it). Under Wine the
// native mount command puts it over the folder's Unix path.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder, const std::string& size = "4m") : folder_(folder)
    {
#ifdef _WIN32
        mounted_ = RunCommand({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", NativePath(folder)}) == 0;
#else
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
#endif
    }
    ~SmallDisk()
    {
        if (!mounted_)
            return;
#ifdef _WIN32
        RunCommand({"umount", "-l", NativePath(folder_)});
#else
        ::umount2(folder_.c_str(), MNT_DETACH);
#endif
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    // Gives the file system another size, keeping what it holds.
    bool Resize(const std::string& size)
    {
        if (!mounted_)
            return false;
#ifdef _WIN32
        return RunCommand({"mount", "-o", "remount,size=" + size, NativePath(folder_)}) == 0;
#else
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
#endif
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace haulmark::test
