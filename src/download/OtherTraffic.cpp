/*
 * Estimates how many bytes the interfaces carried in a period beyond the download's own, and
 * judges period by period whether that surplus marks other traffic. TrafficBeyondOwn's result
 * feeds OtherTrafficJudge::IsBusy, which keeps the last period's value between calls.
 */
#include "download/OtherTraffic.h"

#include <algorithm>

namespace haulmark {

namespace {

constexpr uint64_t kLimit = uint64_t(1) << 61;

uint64_t Capped(uint64_t value) { return std::min(value, kLimit); }

}  // namespace

int64_t TrafficBeyondOwn(const TrafficDelta& delta, uint64_t ownBodyBytes)
{
    // Every term and sum below 2^63, so that nothing overflows.
    const uint64_t carried = Capped(delta.bytes);
    const uint64_t body = Capped(ownBodyBytes);
    const uint64_t ownPacketsAtMost = body == 0 ? 0 : (body / kLeastSegmentBodyBytes + 1) * 2;
    const uint64_t headers = std::min(delta.packets, ownPacketsAtMost) * kHeaderBytesPerPacket;
    const uint64_t own = Capped(body + Capped(headers) + body / kLagShare);
    return int64_t(carried) - int64_t(own);
}

bool OtherTrafficJudge::IsBusy(int64_t beyondOwn, uint32_t threshold)
{
    beyondOwn = std::clamp(beyondOwn, -int64_t(kLimit), int64_t(kLimit));
    const int64_t twoPeriods = beyondOwn + previous_;
    previous_ = beyondOwn;
    // With threshold 1000, a previous period of -5000 and this one at 3000, the two-period sum is
    // -2000, so the smaller value fails and the period is not busy.
    return std::min(beyondOwn, twoPeriods) >= int64_t(threshold);
}

}  // namespace haulmark
