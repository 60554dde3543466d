#pragma once

#include <string>
#include <sys/mount.h>

namespace haulmark::test {

// A small file system of its own over folder, so that a disk fills up for
// real (needs the right to mount; tests skip without it).
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder, const std::string& size = "4m") : folder_(folder)
    {
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    // Gives the file system another size, keeping what it holds.
    bool Resize(const std::string& size)
    {
        return mounted_ && ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace haulmark::test
