/*
 * Loads the banner bitmap and the window icons from the program's own resources. Each raw resource
 * is first rebuilt as an in-memory BMP or ICO file, which wx's loaders then decode.
 * LoadProgramImages opens the module once and hands it to Banner and then Icons. A failed read,
 * conversion or decode leaves only that picture empty and never stops the other.
 */
#include "ui/wx/ProgramImages.h"

#include <vector>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "config/EmbeddedConfig.h"
#include "config/ImageFiles.h"

namespace haulmark {

namespace {

// A picture file in memory; wx's own loaders check it, and their complaints
// about a damaged one are not shown to the buyer.
wxImage ImageFromBytes(const std::string& bytes, wxBitmapType type, int index = -1)
{
    // While quiet is in scope, wx's log messages are dropped, so a damaged picture fails silently.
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
    // The bitmap resource is read raw and rebuilt by DibToBmpFile as a BMP file, the form wx's BMP
    // loader reads.
    if (!module.ReadRaw(kRtBitmap, kBannerBitmapId, dib) || !DibToBmpFile(dib, bmp))
        return wxBitmap();
    const wxImage image = ImageFromBytes(bmp, wxBITMAP_TYPE_BMP);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIconBundle Icons(const ResourceModule& module)
{
    std::string group;
    std::vector<uint16_t> iconIds;
    if (!module.ReadRaw(kRtGroupIcon, kIconGroupId, group) || !IconGroupImageIds(group, iconIds))
        return wxIconBundle();
    std::vector<std::string> images;
    for (const uint16_t iconId : iconIds) {
        std::string image;
        // One unreadable icon image drops the whole group, since the ICO file is built from all of
        // them.
        if (!module.ReadRaw(kRtIcon, iconId, image))
            return wxIconBundle();
        images.push_back(image);
    }
    std::string ico;
    if (!IconResourcesToIcoFile(group, images, ico))
        return wxIconBundle();
    wxIconBundle bundle;
    // Each index picks one image out of the ICO file; an undecodable one is skipped, so the bundle
    // can hold fewer icons than the group lists.
    for (int index = 0; index < int(iconIds.size()); ++index) {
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
    // Without its own module, both pictures stay default: a banner that is not IsOk and an empty
    // icon bundle.
    if (!module.OpenOwnModule())
        return images;
    images.banner = Banner(module);
    images.icons = Icons(module);
    return images;
}

}  // namespace haulmark
