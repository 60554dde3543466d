#include "config/BrandingFolder.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/Folders.h"
#include "platform/FileSystem.h"

namespace haulmark {

namespace {

constexpr const char* kResourceFolderName = "Resource";

int OpenFolderNoLink(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens <shared folder>/Resource/<offer>, each made as a shared folder when
// missing and each taken only if it is a folder, not a link.
int OpenOfferFolder(const std::string& sharedFolder, const std::string& offerName)
{
    if (!CreateFolderPath(FolderOf(sharedFolder)) || !CreateSharedFolder(sharedFolder))
        return -1;
    const int shared = OpenFolderNoLink(sharedFolder);
    const int resources = shared >= 0 ? OpenSharedFolderAt(shared, kResourceFolderName) : -1;
    const int offer = resources >= 0 ? OpenSharedFolderAt(resources, offerName) : -1;
    for (const int folder : {shared, resources})
        if (folder >= 0)
            ::close(folder);
    return offer;
}

}  // namespace

BrandingFolder::BrandingFolder(const std::string& sharedFolder, const std::string& offerName)
    : path_(sharedFolder + "/" + kResourceFolderName + "/" + offerName + "/")
{
    offer_ = OpenOfferFolder(sharedFolder, offerName);
    if (offer_ < 0)
        return;
    // An unguessable name, made through the open folder itself.
    std::string made = DescriptorPath(offer_) + "/.download-XXXXXX";
    if (!::mkdtemp(made.data()))
        return;
    privateName_ = FileNameOf(made);
    private_ = ::openat(offer_, privateName_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

BrandingFolder::~BrandingFolder()
{
    RemovePrivateFolder();
    if (offer_ >= 0)
        ::close(offer_);
}

std::string BrandingFolder::DownloadPath(const std::string& name) const
{
    return DescriptorPath(private_) + "/" + name;
}

bool BrandingFolder::Publish(const std::string& name)
{
    if (private_ < 0)
        return false;
    const int image = ::openat(private_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (image < 0)
        return false;
    struct stat info;
    const bool readable = ::fstat(image, &info) == 0 && S_ISREG(info.st_mode) &&
                          ::fchmod(image, (info.st_mode & 07777) | S_IRUSR | S_IRGRP | S_IROTH) == 0;
    ::close(image);
    // The offer's folder is sticky: the rename replaces no other user's name.
    return readable && ::renameat(private_, name.c_str(), offer_, name.c_str()) == 0;
}

// Partial files and progress records of downloads that did not finish.
void BrandingFolder::RemovePrivateFolder()
{
    if (private_ < 0)
        return;
    const int listed = ::fcntl(private_, F_DUPFD_CLOEXEC, 0);
    if (DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const dirent* entry = ::readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ::unlinkat(private_, entry->d_name, 0);
        }
        ::closedir(entries);
    } else if (listed >= 0) {
        ::close(listed);
    }
    ::unlinkat(offer_, privateName_.c_str(), AT_REMOVEDIR);
    ::close(private_);
    private_ = -1;
}

}  // namespace haulmark
