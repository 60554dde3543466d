#include "download/PacketCapture.h"

#include <cstring>

namespace haulmark {

namespace {

constexpr size_t kIpv4HeaderSize = 20;
constexpr size_t kTotalLengthOffset = 2;
constexpr size_t kSourceOffset = 12;
constexpr size_t kDestinationOffset = 16;

uint32_t ReadAddress(const unsigned char* at)
{
    uint32_t address;
    std::memcpy(&address, at, sizeof address);
    return address;  // stays in network byte order
}

}  // namespace

uint32_t OutsideLength(const unsigned char* datagram, size_t size, uint32_t mask, uint32_t server)
{
    if (size < kIpv4HeaderSize || (datagram[0] >> 4) != 4)
        return 0;
    const uint32_t source = ReadAddress(datagram + kSourceOffset);
    const uint32_t destination = ReadAddress(datagram + kDestinationOffset);
    if ((source & mask) == (destination & mask))
        return 0;
    if (server != 0 && (source == server || destination == server))
        return 0;
    // The header's total length leaves out link-layer padding of short
    // frames. It is 0 in datagrams beyond 64 KiB (big TCP), where the
    // captured size is the only measure.
    const size_t totalLength = size_t(datagram[kTotalLengthOffset]) << 8 | datagram[kTotalLengthOffset + 1];
    const size_t length = totalLength >= kIpv4HeaderSize && totalLength <= size ? totalLength : size;
    return length > UINT32_MAX ? UINT32_MAX : uint32_t(length);
}

}  // namespace haulmark
