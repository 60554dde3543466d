// The "ResourceData" document: a product's configuration in a trailer, and
// what the stamp tool reads and prints. What it prints reads back to the
// same entries and prints the same again.
#include "FuzzSupport.h"
#include "server/ResourceDataList.h"

using namespace haulmark;

namespace {

// XML cannot carry a zero byte: a value printed ends before one.
std::string Printable(const std::string& value) { return value.substr(0, value.find('\0')); }

bool SameEntries(const ResourceDataList& read, const ResourceDataList& again)
{
    if (read.Entries().size() != again.Entries().size())
        return false;
    for (auto x = read.Entries().begin(), y = again.Entries().begin(); x != read.Entries().end(); ++x, ++y)
        if (x->first != y->first || x->second.name != y->second.name ||
            Printable(x->second.value) != y->second.value)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ResourceDataList list(fuzz::Bytes(data, size));
    const std::string printed = list.ToXml();
    FUZZ_CHECK(printed.empty() == list.Empty());
    const ResourceDataList again(printed);
    FUZZ_CHECK(SameEntries(list, again));
    FUZZ_CHECK(again.ToXml() == printed);
    return 0;
}
