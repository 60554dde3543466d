/*
 * Converts between resource entries and the section's bytes: a magic, a 32-bit count at byte 8, a
 * table with each entry's type, id, language, data offset and size, then each entry's data at a
 * 4-aligned offset. Serializing sorts by key and keeps the last of equal keys. Parsing accepts
 * only strictly ascending keys, so serialized bytes parse back. Lookup prefers entries in
 * kResourceLanguage.
 */
#include "platform/ResourceSection.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "platform/LittleEndian.h"

namespace haulmark {

namespace {

auto KeyOf(const ResourceEntry& entry) { return std::make_tuple(entry.type, entry.id, entry.language); }

// Rounds up to a multiple of 4: 13 gives 16, 16 stays 16.
size_t AlignUp4(size_t value) { return (value + 3) & ~size_t{3}; }

}  // namespace

bool ParseResourceSection(const std::string& bytes, std::vector<ResourceEntry>& entries)
{
    entries.clear();
    if (bytes.size() < kResourceHeaderSize || bytes.compare(0, 8, kResourceMagic) != 0)
        return false;
    const uint64_t count = LoadLe32(bytes, 8);
    // Dividing rather than multiplying keeps count times the entry size from overflowing; a table
    // longer than the bytes is refused.
    if (count > (bytes.size() - kResourceHeaderSize) / kResourceEntrySize)
        return false;
    const uint64_t tableEnd = kResourceHeaderSize + count * kResourceEntrySize;
    std::vector<ResourceEntry> parsed;
    parsed.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = kResourceHeaderSize + i * kResourceEntrySize;
        ResourceEntry entry;
        entry.type = LoadLe32(bytes, at);
        entry.id = LoadLe32(bytes, at + 4);
        entry.language = LoadLe32(bytes, at + 8);
        const uint64_t offset = LoadLe32(bytes, at + 12);
        const uint64_t size = LoadLe32(bytes, at + 16);
        // 64-bit sums: offset + size cannot wrap around.
        if (offset < tableEnd || offset % 4 != 0 || offset + size > bytes.size())
            return false;
        // Keys must strictly ascend, so out-of-order or duplicate keys make the whole section
        // invalid.
        if (!parsed.empty() && !(KeyOf(parsed.back()) < KeyOf(entry)))
            return false;
        entry.data.assign(bytes, offset, size);
        parsed.push_back(std::move(entry));
    }
    // Entries are set only when every entry parsed.
    entries = std::move(parsed);
    return true;
}

std::string SerializeResourceSection(std::vector<ResourceEntry> entries)
{
    // Stable, so that of equal keys the later entry stays last and wins.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ResourceEntry& a, const ResourceEntry& b) { return KeyOf(a) < KeyOf(b); });
    std::vector<ResourceEntry> unique;
    for (ResourceEntry& entry : entries) {
        if (!unique.empty() && KeyOf(unique.back()) == KeyOf(entry))
            unique.back() = std::move(entry);
        else
            unique.push_back(std::move(entry));
    }

    // Data starts after the table. If the table ends at 52, a first entry of 5 bytes sits at 52
    // and the next is aligned from 57 up to 60.
    uint64_t offset = kResourceHeaderSize + uint64_t{unique.size()} * kResourceEntrySize;
    std::vector<uint32_t> offsets;
    for (const ResourceEntry& entry : unique) {
        offset = AlignUp4(offset);
        offsets.push_back(static_cast<uint32_t>(offset));
        offset += entry.data.size();
        // Any offset or end past 32 bits yields an empty string.
        if (offset > std::numeric_limits<uint32_t>::max())
            return {};
    }

    std::string bytes(kResourceMagic, 8);
    AppendLe32(bytes, static_cast<uint32_t>(unique.size()));
    for (size_t i = 0; i < unique.size(); ++i) {
        AppendLe32(bytes, unique[i].type);
        AppendLe32(bytes, unique[i].id);
        AppendLe32(bytes, unique[i].language);
        AppendLe32(bytes, offsets[i]);
        AppendLe32(bytes, static_cast<uint32_t>(unique[i].data.size()));
    }
    for (size_t i = 0; i < unique.size(); ++i) {
        // Pads with zero bytes up to the entry's aligned offset; offsets ascend, so this only
        // grows the string.
        bytes.resize(offsets[i], '\0');
        bytes += unique[i].data;
    }
    return bytes;
}

// Returns the match in kResourceLanguage, otherwise the first match in list order, or nullptr when
// none matches.
const ResourceEntry* FindResourceEntry(const std::vector<ResourceEntry>& entries, uint32_t type, uint32_t id)
{
    const ResourceEntry* first = nullptr;
    for (const ResourceEntry& entry : entries) {
        if (entry.type != type || entry.id != id)
            continue;
        if (entry.language == kResourceLanguage)
            return &entry;
        if (!first)
            first = &entry;
    }
    return first;
}

}  // namespace haulmark
