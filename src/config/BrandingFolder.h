#pragma once

#include <string>

namespace haulmark {

// Where the shared-settings mode keeps an offer's branding images:
// <shared folder>/Resource/<offer>/, each folder on the way open to every
// user (1777). Any user may have put anything under any name there, so an
// image is downloaded into a private folder inside the offer's and only then
// given its name, readable by all; nothing is written through a name found
// in the shared folders. The folders are held open, so that renaming one on
// the way meanwhile leads nowhere else.
class BrandingFolder {
public:
    BrandingFolder(const std::string& sharedFolder, const std::string& offerName);
    // The private folder goes, with whatever is left in it.
    ~BrandingFolder();
    BrandingFolder(const BrandingFolder&) = delete;
    BrandingFolder& operator=(const BrandingFolder&) = delete;

    // False when the folders could not be made or opened, or a link or a
    // file stands where one of them should be.
    bool Ready() const { return private_ >= 0; }
    // The offer's folder, ending in a separator.
    const std::string& Path() const { return path_; }
    // Where the image called name is to be downloaded.
    std::string DownloadPath(const std::string& name) const;
    // Gives the downloaded image its name in the offer's folder, readable by
    // every user. False when nothing was downloaded, or another user's file
    // (or folder) holds the name.
    bool Publish(const std::string& name);

private:
    void RemovePrivateFolder();

    std::string path_;
    int offer_ = -1;    // the offer's folder
    int private_ = -1;  // the private folder inside it
    std::string privateName_;
};

}  // namespace haulmark
