#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace haulmark {

// A socket that sees every IPv4 datagram this computer sends or receives,
// without link-layer headers. On Linux a packet socket on every interface,
// which needs CAP_NET_RAW; on Windows a raw socket on the first IPv4
// interface with SIO_RCVALL, which needs an administrator (and which Wine
// does not implement: it fails to open there).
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

}  // namespace haulmark
