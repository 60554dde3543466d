#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Network.h"

namespace haulmark {

// The traffic an interface has carried since it came up: received and sent
// together.
struct InterfaceTotals {
    std::string name;
    uint64_t bytes = 0;
    uint64_t packets = 0;
};

// Traffic between two readings of the counters.
struct TrafficDelta {
    uint64_t bytes = 0;
    uint64_t packets = 0;
};

// Where every user can read the counters of the interfaces in the process's
// network namespace (on Windows, the interface table in that layout).
inline constexpr const char* kNetDevPath = kSystemInterfaceListing;
// /proc/net/dev takes about 200 bytes an interface; more than this is not a
// listing of interfaces.
inline constexpr size_t kNetDevReadLimit = 1 << 20;

// The interfaces of a /proc/net/dev listing, loopback left out. Only whole
// lines count ("NAME: " and sixteen decimal counters, ended by a newline),
// each name once; anything else is skipped.
std::vector<InterfaceTotals> ParseNetDev(std::string_view text);

// Reads the listing at path (at most kNetDevReadLimit bytes); false when it
// cannot be opened or read.
bool ReadNetDev(const std::string& path, std::vector<InterfaceTotals>& interfaces);

// The interfaces that carry traffic to the outside once: those backed by a
// device (isDevice) when there is any, else all. Virtual interfaces stacked
// on a device (bridges, tunnels, VPNs, traffic shapers) carry the same bytes
// a second time; a computer with no device-backed interface at all (a
// container, a network namespace) has only virtual ones to count.
std::vector<InterfaceTotals> SelectUplinks(std::vector<InterfaceTotals> interfaces,
                                           const std::function<bool(const std::string&)>& isDevice);

// True when the kernel lists the interface as backed by a device
// (/sys/class/net/NAME/device).
bool IsDeviceInterface(const std::string& name);

// What the interfaces present in both readings carried in between. A counter
// that went back (reset, wrapped, or a new interface of the same name) and an
// interface seen only once add nothing.
TrafficDelta TrafficBetween(const std::vector<InterfaceTotals>& before, const std::vector<InterfaceTotals>& after);

}  // namespace haulmark
