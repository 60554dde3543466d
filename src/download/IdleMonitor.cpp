#include "download/IdleMonitor.h"

#include <limits>
#include <system_error>
#include <utility>

#include "platform/Clock.h"
#include "platform/Network.h"

namespace haulmark {

uint32_t FirstInterfaceSubnetMask() { return FirstIpv4SubnetMask(); }

IdleMonitor::IdleMonitor(std::string netDevPath) : netDevPath_(std::move(netDevPath)) {}

IdleMonitor::~IdleMonitor()
{
    Stop();
}

bool IdleMonitor::SetIdleOnly(bool on)
{
    std::lock_guard<std::mutex> control(controlMutex_);
    if (!on) {
        if (!running_.load())
            return false;
        Halt();
        return true;
    }
    return !running_.load() && Start();
}

void IdleMonitor::Stop() { SetIdleOnly(false); }

void IdleMonitor::SetServer(uint32_t address)
{
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        serverAddress_ = address;
    }
    exchangeStarted_ = true;
    Wake();
}

void IdleMonitor::ClearServer()
{
    std::lock_guard<std::mutex> lock(countMutex_);
    serverAddress_ = 0;
}

bool IdleMonitor::IsAvailable() const
{
    std::vector<InterfaceTotals> ignored;
    return MayCapturePackets() || ReadNetDev(netDevPath_, ignored);
}

// ------------------------------------------------------------ switching

bool IdleMonitor::Start()
{
    if (!EnsureWakeEvent())
        return false;
    busy_ = false;
    exchangeStarted_ = false;
    if (!StartCapture() && !StartCounters())
        return false;
    running_ = true;  // before the thread starts: it ends at once when clear
    try {
        countingThread_ = std::thread(&IdleMonitor::CountLoop, this);
    } catch (const std::system_error&) {
        running_ = false;
        capture_.Close();
        measure_ = IdleMeasure::None;
        return false;
    }
    return true;
}

bool IdleMonitor::StartCapture()
{
    if (!capture_.Open())
        return false;
    subnetMask_ = FirstInterfaceSubnetMask();
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        capturedBytes_ = 0;
    }
    lastEvaluation_ = TickCount();
    measure_ = IdleMeasure::PacketCapture;
    return true;
}

bool IdleMonitor::StartCounters()
{
    std::vector<InterfaceTotals> first;
    if (!ReadUplinks(first))
        return false;
    baseline_ = std::move(first);
    ownBytes_ = 0;
    judge_.Restart();
    lastEvaluation_ = TickCount();
    measure_ = IdleMeasure::InterfaceCounters;
    return true;
}

// Ends counting: wakes and joins the counting thread, then releases the
// capture socket. A busy flag left set would hold a waiting transfer.
void IdleMonitor::Halt()
{
    running_ = false;
    Wake();
    if (countingThread_.joinable())
        countingThread_.join();
    capture_.Close();
    busy_ = false;
    measure_ = IdleMeasure::None;
}

// The wake event lives as long as the monitor, so that SetServer may poke
// it from the transfer's thread without racing a close.
bool IdleMonitor::EnsureWakeEvent() { return wake_.Create(); }

void IdleMonitor::Wake() { wake_.Set(); }

// ------------------------------------------------------------ counting

// A counting thread that cannot go on (no memory for its buffer) leaves the
// connection counted as idle rather than ending the program.
void IdleMonitor::CountLoop()
{
    try {
        if (measure_.load() == IdleMeasure::PacketCapture)
            CaptureLoop();
        else
            CounterLoop();
    } catch (...) {
    }
    // Counting ends here also when the socket fails; a busy flag left set
    // would hold waiting transfers for good.
    busy_ = false;
}

void IdleMonitor::CaptureLoop()
{
    std::vector<unsigned char> buffer(kReceiveBufferSize);
    while (running_.load()) {
        const uint32_t now = TickCount();
        EvaluateCapturedIfDue(now);
        // Wait no longer than the next evaluation, so that busy also clears
        // when no packet arrives at all.
        const uint32_t elapsed = now - lastEvaluation_;
        const int timeout = elapsed >= kEvaluationPeriodMs ? 0 : int(kEvaluationPeriodMs - elapsed);
        // Woken: a stop (the loop's test ends it) or a new exchange.
        bool woken = false, readable = false;
        if (!wake_.Wait(capture_.Descriptor(), timeout, woken, readable))
            break;
        // Any event on the socket, an error included, is read: an unread
        // error would wake every wait at once and spin.
        if (!readable)
            continue;
        size_t size = 0;
        const PacketCapture::Read read = capture_.ReadDatagram(buffer, size);
        if (read == PacketCapture::Read::Failed)
            break;
        if (read == PacketCapture::Read::Datagram)
            CountDatagram(buffer.data(), size);
    }
}

void IdleMonitor::EvaluateCapturedIfDue(uint32_t now)
{
    if (now - lastEvaluation_ < kEvaluationPeriodMs)
        return;
    std::lock_guard<std::mutex> lock(countMutex_);
    busy_ = capturedBytes_ >= kBusyThresholdBytes;
    capturedBytes_ = 0;
    lastEvaluation_ = now;
}

void IdleMonitor::CountDatagram(const unsigned char* datagram, size_t size)
{
    const uint32_t mask = subnetMask_.load();
    std::lock_guard<std::mutex> lock(countMutex_);
    const uint32_t length = OutsideLength(datagram, size, mask, serverAddress_);
    // Saturate: a wrapped count would read as idle on a very fast link.
    const uint32_t room = std::numeric_limits<uint32_t>::max() - capturedBytes_;
    capturedBytes_ += length < room ? length : room;
}

// No datagram arrives to drive the counters: the thread wakes once a period
// by itself, and earlier when an exchange starts or counting stops.
void IdleMonitor::CounterLoop()
{
    while (running_.load()) {
        const uint32_t elapsed = TickCount() - lastEvaluation_;
        if (elapsed >= kEvaluationPeriodMs) {
            EvaluateCounters();
            continue;
        }
        bool woken = false, readable = false;
        if (!wake_.Wait(-1, int(kEvaluationPeriodMs - elapsed), woken, readable))
            break;
        if (!woken)
            continue;
        if (exchangeStarted_.exchange(false) && running_.load())
            StartCounterPeriod();
    }
}

// The download's own bytes reach the transfer after the interfaces counted
// them, so they are taken after the counters at every period's edge.
void IdleMonitor::StartCounterPeriod()
{
    std::vector<InterfaceTotals> now;
    if (ReadUplinks(now))
        baseline_ = std::move(now);
    ownBytes_ = 0;
    judge_.Restart();
    lastEvaluation_ = TickCount();
}

void IdleMonitor::EvaluateCounters()
{
    std::vector<InterfaceTotals> now;
    const bool read = ReadUplinks(now);
    const uint64_t own = ownBytes_.exchange(0);
    lastEvaluation_ = TickCount();
    // Counters that can no longer be read hold no transfer.
    if (!read) {
        busy_ = false;
        judge_.Restart();
        return;
    }
    busy_ = judge_.IsBusy(TrafficBeyondOwn(TrafficBetween(baseline_, now), own), kBusyThresholdBytes);
    baseline_ = std::move(now);
}

bool IdleMonitor::ReadUplinks(std::vector<InterfaceTotals>& uplinks) const
{
    std::vector<InterfaceTotals> all;
    if (!ReadNetDev(netDevPath_, all))
        return false;
    uplinks = SelectUplinks(std::move(all), IsDeviceInterface);
    return true;
}

}  // namespace haulmark
