#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace haulmark {

// An IPv4 address in dotted decimal, in network byte order; false for
// anything else.
bool ParseIpv4Address(const char* text, uint32_t& address);

// The subnet mask (network byte order) of the first IPv4 interface that is
// not loopback; all ones when there is none.
uint32_t FirstIpv4SubnetMask();

// Where ReadInterfaceListing finds the system's interface counters: Linux's
// /proc/net/dev; on Windows a name that stands for the interface table.
#ifdef _WIN32
inline constexpr const char* kSystemInterfaceListing = "<interface table>";
#else
inline constexpr const char* kSystemInterfaceListing = "/proc/net/dev";
#endif

// The interface counters at source, in the layout of Linux's /proc/net/dev,
// at most limit bytes of it. Any source but the system's is a file read as
// it is (a test's own listing). On Windows the system's is the interface
// table (GetIfTable), written out in that layout: a line for each interface
// that is up and neither loopback nor a tunnel, named by its index.
bool ReadInterfaceListing(const std::string& source, size_t limit, std::string& text);

}  // namespace haulmark
