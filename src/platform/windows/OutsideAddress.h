#pragma once

#include <cstdint>

namespace haulmark {

// The first IPv4 address of this machine's that is neither 0 nor loopback,
// and its subnet mask, both in network byte order, from the system's address
// table. False when there is none or the table cannot be read.
bool FirstOutsideIpv4Address(uint32_t& address, uint32_t& mask);

}  // namespace haulmark
