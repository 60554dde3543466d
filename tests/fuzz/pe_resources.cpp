// A Windows program's resources: read as haulmark-stamp reads a file, then
// stamped with one item; a stamped file must read back with every item it
// had and the new one, and stamp again to the same bytes.
#include <algorithm>
#include <vector>

#include "FuzzSupport.h"
#include "common/PeResourceFile.h"

using namespace haulmark;
using namespace haulmark::tool;

namespace {

bool SameKey(const PeResourceItem& a, const PeResourceItem& b)
{
    return a.type == b.type && a.name == b.name && a.language == b.language;
}

bool Holds(const std::vector<PeResourceItem>& items, const PeResourceItem& wanted)
{
    return std::any_of(items.begin(), items.end(),
                       [&](const PeResourceItem& item) { return SameKey(item, wanted) && item.data == wanted.data; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::ScratchFile("program.exe");
    fuzz::WriteBytes(path, fuzz::Bytes(data, size));
    PeResourceFile file;
    if (!file.Load(path))
        return 0;
    const std::vector<PeResourceItem> before = file.Items();
    const PeResourceItem stamp{PeResourceKey::Id(6), PeResourceKey::Id(7), 0x1009, 0, "stamped by the fuzzer"};
    file.Write(stamp.type.id, stamp.name.id, stamp.data, stamp.language);
    const std::string stamped = file.Rebuild();
    if (stamped.empty())
        return 0;

    fuzz::WriteBytes(path, stamped);
    PeResourceFile again;
    FUZZ_CHECK(again.Load(path));
    FUZZ_CHECK(Holds(again.Items(), stamp));
    for (const PeResourceItem& item : before) {
        // Of items repeated in a damaged tree, the first is kept.
        const auto first = std::find_if(before.begin(), before.end(),
                                        [&](const PeResourceItem& other) { return SameKey(other, item); });
        if (!SameKey(item, stamp) && &*first == &item)
            FUZZ_CHECK(Holds(again.Items(), item));
    }
    FUZZ_CHECK(again.Rebuild() == stamped);
    return 0;
}
