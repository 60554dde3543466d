// The interface counters' listing (/proc/net/dev), which the idle monitor
// reads once a period when it may not capture packets, and what it makes of
// two readings.
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "download/InterfaceCounters.h"
#include "download/OtherTraffic.h"

using namespace haulmark;

namespace {

bool SameTotals(const std::vector<InterfaceTotals>& a, const std::vector<InterfaceTotals>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].bytes != b[i].bytes || a[i].packets != b[i].packets)
            return false;
    return true;
}

// The interfaces as a listing of the kernel's form, everything received.
std::string Listing(const std::vector<InterfaceTotals>& interfaces)
{
    std::string text = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
    for (const InterfaceTotals& entry : interfaces)
        text += "  " + entry.name + ": " + std::to_string(entry.bytes) + " " + std::to_string(entry.packets) +
                " 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);
    const std::vector<InterfaceTotals> parsed = ParseNetDev(bytes);
    std::set<std::string> names;
    for (const InterfaceTotals& entry : parsed) {
        // Names as the kernel makes them: they end up in paths below /sys.
        FUZZ_CHECK(!entry.name.empty() && entry.name.size() <= 15);
        FUZZ_CHECK(entry.name != "lo" && entry.name != "." && entry.name != "..");
        for (const char c : entry.name)
            FUZZ_CHECK(static_cast<unsigned char>(c) > ' ' && c != '/' && c != ':' && c != 0x7F);
        FUZZ_CHECK(names.insert(entry.name).second);
    }
    FUZZ_CHECK(SameTotals(ParseNetDev(Listing(parsed)), parsed));

    // The same bytes as the file the monitor reads.
    const std::string path = fuzz::ScratchFile("net-dev");
    fuzz::WriteBytes(path, bytes);
    std::vector<InterfaceTotals> fromFile;
    FUZZ_CHECK(ReadNetDev(path, fromFile));
    if (size <= kNetDevReadLimit)
        FUZZ_CHECK(SameTotals(fromFile, parsed));

    // Two readings: the input's first half and the whole of it.
    const TrafficDelta none = TrafficBetween(parsed, parsed);
    FUZZ_CHECK(none.bytes == 0 && none.packets == 0);
    const TrafficDelta delta = TrafficBetween(ParseNetDev(bytes.substr(0, size / 2)), parsed);
    OtherTrafficJudge judge;
    for (const uint64_t own : {uint64_t(0), uint64_t(size), delta.bytes, ~uint64_t(0)}) {
        const int64_t beyond = TrafficBeyondOwn(delta, own);
        FUZZ_CHECK(beyond <= int64_t(delta.bytes) || delta.bytes > (uint64_t(1) << 61));
        judge.IsBusy(beyond, 1024);
    }
    return 0;
}
