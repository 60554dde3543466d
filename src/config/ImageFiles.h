#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace haulmark {

// Conversions between image files and the forms resources keep them in. All
// work on bytes in memory and check every size and offset they use.

// A BMP file to a DIB: the bytes after the 14-byte file header. A gap the file
// leaves between the color table and the pixels is removed, since a DIB's
// pixels follow its color table directly.
bool BmpFileToDib(const std::string& bmpFile, std::string& dib, std::string& error);
// A DIB to a BMP file, with a file header whose pixel offset is found from the
// header, color table and bit-field masks. False for a damaged DIB.
bool DibToBmpFile(const std::string& dib, std::string& bmpFile);

// An .ico file to an icon group (the icon directory with the image id, a
// uint16, in place of each entry's image offset) and one image per entry,
// given the ids firstIconId, firstIconId + 1, ...
bool IcoFileToResources(const std::string& icoFile, uint16_t firstIconId, std::string& group,
                        std::vector<std::string>& images, std::string& error);
// The reverse; images in the group's entry order. False when group and images
// do not agree.
bool IconResourcesToIcoFile(const std::string& group, const std::vector<std::string>& images,
                            std::string& icoFile);

}  // namespace haulmark
