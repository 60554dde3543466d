#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/PacketCapture.h"

namespace haulmark {

// The bytes a datagram counts as traffic with the outside: its IPv4 length
// when it crosses the subnet boundary (mask) and does not involve the
// download server (0: none), else 0; 0 for what is not IPv4. Addresses and
// mask in network byte order.
uint32_t OutsideLength(const unsigned char* datagram, size_t size, uint32_t mask, uint32_t server);

}  // namespace haulmark
