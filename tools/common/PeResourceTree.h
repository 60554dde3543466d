#pragma once

// The resource tree of a Windows program: type, name and language levels
// with the data of each item. Read from a program's resource directory and
// written as the bytes of a new resource section.

#include <cstdint>
#include <string>
#include <vector>

#include "common/PeImage.h"
#include "platform/ResourceSection.h"

namespace haulmark::tool {

// A level's key: an integer id, or a name (its UTF-16LE code units as bytes).
struct PeResourceKey {
    bool named = false;
    uint32_t id = 0;
    std::string name;

    static PeResourceKey Id(uint32_t id) { return {false, id, {}}; }
    bool operator==(const PeResourceKey& other) const
    {
        return named == other.named && (named ? name == other.name : id == other.id);
    }
    // The directory's order: names first (by code unit), then ids ascending.
    bool operator<(const PeResourceKey& other) const;
};

struct PeResourceItem {
    PeResourceKey type;
    PeResourceKey name;
    uint32_t language = 0;
    uint32_t codePage = 0;
    std::string data;
};

// Reads the resource tree the image's resource directory points to. A
// program without one reads as an empty tree. False, with error, when the
// tree is damaged: an offset or size outside the section or the file, a
// directory reached twice, a level deeper than three, or more items or data
// than a program can hold.
bool ReadPeResourceTree(const PeImage& image, const std::string& bytes, std::vector<PeResourceItem>& items,
                        std::string& error);

// The bytes of a resource section at sectionRva that holds items (in any
// order; of items with the same type, name and language, the first). Empty
// when the section would pass 4 GiB.
std::string BuildPeResourceSection(std::vector<PeResourceItem> items, uint32_t sectionRva);

// The items whose type and name are ids, as the rest of the program sees
// resources.
std::vector<ResourceEntry> NumberedEntries(const std::vector<PeResourceItem>& items);

}  // namespace haulmark::tool
