#include "config/BrandingFolder.h"

#include "config/Folders.h"
#include "platform/FileSystem.h"
#include "platform/GuardedFiles.h"
#include "platform/Paths.h"

namespace haulmark {

namespace {

constexpr const char* kResourceFolderName = "Resource";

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
            CloseDescriptor(folder);
    return offer;
}

}  // namespace

BrandingFolder::BrandingFolder(const std::string& sharedFolder, const std::string& offerName)
    : path_(sharedFolder + kPathSeparator + kResourceFolderName + kPathSeparator + offerName + kPathSeparator)
{
    offer_ = OpenOfferFolder(sharedFolder, offerName);
    if (offer_ < 0)
        return;
    // An unguessable name, made through the open folder itself.
    if (!MakePrivateFolderAt(offer_, ".download-", privateName_))
        return;
    private_ = OpenFolderNoLinkAt(offer_, privateName_);
}

BrandingFolder::~BrandingFolder()
{
    RemovePrivateFolder();
    if (offer_ >= 0)
        CloseDescriptor(offer_);
}

std::string BrandingFolder::DownloadPath(const std::string& name) const
{
    return DescriptorPath(private_) + kPathSeparator + name;
}

bool BrandingFolder::Publish(const std::string& name)
{
    // The offer's folder is sticky: the move replaces no other user's name.
    return private_ >= 0 && PublishFileAt(private_, name, offer_);
}

// Partial files and progress records of downloads that did not finish.
void BrandingFolder::RemovePrivateFolder()
{
    if (private_ < 0)
        return;
    RemoveFolderWithFilesAt(offer_, private_, privateName_);
    private_ = -1;
}

}  // namespace haulmark
