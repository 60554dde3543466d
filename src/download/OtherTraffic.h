#pragma once

#include <cstdint>

#include "download/InterfaceCounters.h"

namespace haulmark {

// The bytes the interfaces carried beyond the download's own, negative when
// the estimate of its own exceeds them (within +-2^61). The download is
// known only by its body bytes (ownBodyBytes). The counters also hold its
// link, IP and TCP headers and its ACKs: at most kHeaderBytesPerPacket for
// each packet the interfaces carried, and for no more packets than two (a
// segment and its ACK) per kLeastSegmentBodyBytes of body. The body reaches
// the transfer some time after the interfaces counted it, and what the
// network lost and sent again is counted twice: ownBodyBytes / kLagShare
// more (125 ms of the download's traffic in a second) covers both, and TLS
// records and chunk headers besides. So beside a running download, other
// traffic shows from about an eighth of the download's rate; once the
// download is held, all of it shows.
int64_t TrafficBeyondOwn(const TrafficDelta& delta, uint64_t ownBodyBytes);

// Ethernet with a VLAN tag (18), IPv6 (40) and TCP with timestamps (32).
// Over IPv4 (66 bytes a packet) part of it covers a tunnel's headers.
inline constexpr uint64_t kHeaderBytesPerPacket = 90;
inline constexpr uint64_t kLeastSegmentBodyBytes = 512;
inline constexpr uint64_t kLagShare = 8;

// Judges one period after another whether other traffic reached the
// threshold. Between the interfaces and the transfer lie queues (the
// link's, the socket's, the transfer's buffer) that fill and drain; when
// the transfer cannot keep up with a fast link they swing by megabytes, and
// a period's surplus is a later one's shortfall. A queue can swing over two
// periods no further than over one, while the allowance for the download's
// own traffic doubles: so other traffic must reach the threshold both in
// the period and in the sum of it and the one before.
class OtherTrafficJudge {
public:
    // Forgets the periods before: counting starts anew.
    void Restart() { previous_ = 0; }
    bool IsBusy(int64_t beyondOwn, uint32_t threshold);

private:
    int64_t previous_ = 0;
};

}  // namespace haulmark
