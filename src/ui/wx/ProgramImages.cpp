#include "ui/wx/ProgramImages.h"

#include <vector>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "config/EmbeddedConfig.h"
#include "stamp/ImageFiles.h"

namespace haulmark {

namespace {

constexpr size_t kGroupHeaderSize = 6;
constexpr size_t kGroupEntrySize = 14;
constexpr size_t kGroupEntryIdOffset = 12;

uint16_t Le16(const std::string& bytes, size_t at)
{
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// A picture file in memory; wx's own loaders check it, and their complaints
// about a damaged one are not shown to the buyer.
wxImage ImageFromBytes(const std::string& bytes, wxBitmapType type, int index = -1)
{
    wxLogNull quiet;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(stream, type, index))
        return wxImage();
    return image;
}

wxBitmap Banner(const ResourceModule& module)
{
    std::string dib, bmp;
    if (!module.ReadRaw(kRtBitmap, kBannerBitmapId, dib) || !DibToBmpFile(dib, bmp))
        return wxBitmap();
    const wxImage image = ImageFromBytes(bmp, wxBITMAP_TYPE_BMP);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIconBundle Icons(const ResourceModule& module)
{
    std::string group;
    if (!module.ReadRaw(kRtGroupIcon, kIconGroupId, group) || group.size() < kGroupHeaderSize)
        return wxIconBundle();
    const uint16_t count = Le16(group, 4);
    if (group.size() < kGroupHeaderSize + size_t(count) * kGroupEntrySize)
        return wxIconBundle();
    std::vector<std::string> images;
    for (uint16_t entry = 0; entry < count; ++entry) {
        std::string image;
        if (!module.ReadRaw(kRtIcon, Le16(group, kGroupHeaderSize + entry * kGroupEntrySize + kGroupEntryIdOffset),
                            image))
            return wxIconBundle();
        images.push_back(image);
    }
    std::string ico;
    if (!IconResourcesToIcoFile(group, images, ico))
        return wxIconBundle();
    wxIconBundle bundle;
    for (int index = 0; index < count; ++index) {
        const wxImage image = ImageFromBytes(ico, wxBITMAP_TYPE_ICO, index);
        if (!image.IsOk())
            continue;
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        bundle.AddIcon(icon);
    }
    return bundle;
}

}  // namespace

ProgramImages LoadProgramImages()
{
    ProgramImages images;
    ResourceModule module;
    if (!module.OpenOwnModule())
        return images;
    images.banner = Banner(module);
    images.icons = Icons(module);
    return images;
}

}  // namespace haulmark
