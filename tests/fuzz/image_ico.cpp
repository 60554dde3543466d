// An .ico file as the stamp tool takes an icon, and an icon group resource
// as the program turns its icons back into a file: each conversion undoes
// the other.
#include "FuzzSupport.h"
#include "config/ImageFiles.h"
#include "platform/LittleEndian.h"

using namespace haulmark;

namespace {

constexpr uint16_t kFirstIconId = 1;
constexpr size_t kGroupEntrySize = 14;

// The group with its entries' image ids numbered from kFirstIconId.
std::string Renumbered(std::string group)
{
    const size_t count = LoadLe16(group, 4);
    for (size_t i = 0; i < count; ++i) {
        std::string id;
        AppendLe16(id, static_cast<uint16_t>(kFirstIconId + i));
        group.replace(6 + i * kGroupEntrySize + 12, 2, id);
    }
    return group;
}

void FromIcoFile(const std::string& bytes)
{
    std::string group, error;
    std::vector<std::string> images;
    if (!IcoFileToResources(bytes, kFirstIconId, group, images, error))
        return;
    std::string ico, groupAgain;
    std::vector<std::string> imagesAgain;
    FUZZ_CHECK(IconResourcesToIcoFile(group, images, ico));
    FUZZ_CHECK(IcoFileToResources(ico, kFirstIconId, groupAgain, imagesAgain, error));
    FUZZ_CHECK(groupAgain == group && imagesAgain == images);
}

// The bytes as a group resource, with an image of each entry's size.
void FromGroup(const std::string& group)
{
    if (group.size() < 6)
        return;
    const size_t count = LoadLe16(group, 4);
    std::vector<std::string> images;
    for (size_t i = 0; i < count && 6 + (i + 1) * kGroupEntrySize <= group.size(); ++i) {
        const uint32_t size = LoadLe32(group, 6 + i * kGroupEntrySize + 8);
        if (size > 4096)
            return;
        images.push_back(std::string(size, char('a' + i % 26)));
    }
    std::string ico;
    if (!IconResourcesToIcoFile(group, images, ico))
        return;
    std::string groupAgain, error;
    std::vector<std::string> imagesAgain;
    FUZZ_CHECK(IcoFileToResources(ico, kFirstIconId, groupAgain, imagesAgain, error));
    FUZZ_CHECK(groupAgain == Renumbered(group) && imagesAgain == images);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);
    FromIcoFile(bytes);
    FromGroup(bytes);
    return 0;
}
