#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace haulmark {

// A packet socket that sees every IPv4 datagram this computer sends or
// receives, on every interface, without link-layer headers. Opening one
// needs CAP_NET_RAW.
class PacketCapture {
public:
    PacketCapture() = default;
    ~PacketCapture() { Close(); }
    PacketCapture(const PacketCapture&) = delete;
    PacketCapture& operator=(const PacketCapture&) = delete;

    bool Open();
    void Close();
    bool IsOpen() const { return socket_ >= 0; }
    int Descriptor() const { return socket_; }

    enum class Read { Datagram, Skipped, Failed };
    // Takes one waiting datagram without blocking. Datagram: it is this
    // computer's own IPv4 datagram, seen once; `size` is its whole length,
    // and buffer holds as much of it as fits, from its IPv4 header on.
    // Skipped: nothing waiting, or not IPv4, or not this computer's.
    // Failed: the socket is broken.
    Read ReadDatagram(std::vector<unsigned char>& buffer, size_t& size);

private:
    int socket_ = -1;
};

// True when this process may capture packets now. The socket it tries
// listens to no protocol and is closed at once.
bool MayCapturePackets();

// The bytes a datagram counts as traffic with the outside: its IPv4 length
// when it crosses the subnet boundary (mask) and does not involve the
// download server (0: none), else 0; 0 for what is not IPv4. Addresses and
// mask in network byte order.
uint32_t OutsideLength(const unsigned char* datagram, size_t size, uint32_t mask, uint32_t server);

}  // namespace haulmark
