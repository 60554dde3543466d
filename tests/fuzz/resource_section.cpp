// The ".rsrc" section's directory and data, as read from a file: what parses
// is sorted and unique, and written again it reads back the same.
#include <tuple>

#include "FuzzSupport.h"
#include "platform/ResourceSection.h"

using namespace haulmark;

namespace {

// A tuple of type, id and language, so tuple comparison orders entries by type first, then id,
// then language.
auto KeyOf(const ResourceEntry& entry) { return std::make_tuple(entry.type, entry.id, entry.language); }

bool Same(const std::vector<ResourceEntry>& a, const std::vector<ResourceEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (KeyOf(a[i]) != KeyOf(b[i]) || a[i].data != b[i].data)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);
    std::vector<ResourceEntry> entries;
    // A failed parse must also leave entries empty, so a caller never sees a partly filled list.
    if (!ParseResourceSection(bytes, entries)) {
        FUZZ_CHECK(entries.empty());
        return 0;
    }
    // Strict less-than between neighbours proves both the sort and uniqueness: two entries with
    // the same type, id and language fail here.
    for (size_t i = 1; i < entries.size(); ++i)
        FUZZ_CHECK(KeyOf(entries[i - 1]) < KeyOf(entries[i]));
    for (const ResourceEntry& entry : entries) {
        // The lookup takes only type and id, so with several languages it may return another
        // language's entry; only type and id are compared.
        const ResourceEntry* found = FindResourceEntry(entries, entry.type, entry.id);
        FUZZ_CHECK(found && found->type == entry.type && found->id == entry.id);
    }
    const std::string written = SerializeResourceSection(entries);
    std::vector<ResourceEntry> again;
    FUZZ_CHECK(ParseResourceSection(written, again));
    FUZZ_CHECK(Same(entries, again));
    // Writing the reparsed entries must give the same bytes, so the written form depends on
    // nothing but the entries.
    FUZZ_CHECK(SerializeResourceSection(again) == written);
    return 0;
}
