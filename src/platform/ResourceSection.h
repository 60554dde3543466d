#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace haulmark {

// The language every resource is written with, and preferred in look-ups.
constexpr uint32_t kResourceLanguage = 0x1009;

// Resource types keep their Windows numbers, so the data stays in Windows forms.
enum ResourceType : uint32_t {
    kRtBitmap = 2,      // a DIB: a BMP file without its 14-byte file header
    kRtIcon = 3,        // one icon image
    kRtString = 6,      // raw bytes
    kRtGroupIcon = 14,  // an icon directory whose entries name icon image ids
};

struct ResourceEntry {
    uint32_t type = 0;
    uint32_t id = 0;
    uint32_t language = 0;
    std::string data;
};

// The section starts with this magic, then the entry count (little-endian).
constexpr char kResourceMagic[] = "HMRSRC01";
constexpr size_t kResourceHeaderSize = 12;
constexpr size_t kResourceEntrySize = 20;

// Reads a resource section: false when it is damaged (bad magic, a table or
// data beyond the section, entries out of order or repeated).
bool ParseResourceSection(const std::string& bytes, std::vector<ResourceEntry>& entries);
// Writes entries sorted by (type, id, language), each data item 4-aligned;
// of entries with the same key the last one wins. Empty when the data does not
// fit the format's 32-bit offsets.
std::string SerializeResourceSection(std::vector<ResourceEntry> entries);
// Language kResourceLanguage first, else the first entry of that type and id.
const ResourceEntry* FindResourceEntry(const std::vector<ResourceEntry>& entries, uint32_t type, uint32_t id);

}  // namespace haulmark
