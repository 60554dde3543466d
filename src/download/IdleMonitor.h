#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/InterfaceCounters.h"
#include "download/OtherTraffic.h"
#include "download/PacketCapture.h"
#include "platform/WakeEvent.h"

namespace haulmark {

// How the monitor sees traffic.
enum class IdleMeasure {
    None,               // off
    PacketCapture,      // every IPv4 datagram (needs CAP_NET_RAW)
    InterfaceCounters,  // the interfaces' byte counters, less the download's own
};

// Tells whether the connection is busy with traffic other than the
// download's own: at least kBusyThresholdBytes of it within one evaluation
// period. With the right to capture packets it counts the IPv4 datagrams
// that cross the local subnet's boundary and do not involve the download
// server; without, it reads the interfaces' counters, which every user may,
// and takes off what the download reports as received (CountOwnBytes).
class IdleMonitor {
public:
    static constexpr uint32_t kEvaluationPeriodMs = 1000;
    static constexpr uint32_t kBusyThresholdBytes = 1024;
    static constexpr size_t kReceiveBufferSize = 65535;
    // How long a held transfer sleeps between two looks at the monitor.
    static constexpr unsigned kWaitStepMs = 100;

    // netDevPath: the interface counters' listing (tests name another).
    explicit IdleMonitor(std::string netDevPath = kNetDevPath);
    ~IdleMonitor();
    IdleMonitor(const IdleMonitor&) = delete;
    IdleMonitor& operator=(const IdleMonitor&) = delete;

    // Switches monitoring on or off; true when the monitor changed state.
    // On: by packet capture when allowed, else by the interface counters;
    // false when neither can be used.
    bool SetIdleOnly(bool on);
    // The same as SetIdleOnly(false); called whenever a transfer ends.
    void Stop();

    // The download server's IPv4 address in network byte order (0: none, or
    // not IPv4), given when an exchange's answer starts, whether or not the
    // monitor runs: switched on later in that exchange, it still knows its
    // own traffic. Also starts a new counting period, so that the counters
    // do not take the exchange's start (connection, TLS handshake, request,
    // answer head) for other traffic.
    void SetServer(uint32_t address);
    void ClearServer();
    // Body bytes the download received; from any thread, at any time.
    void CountOwnBytes(uint64_t bytes) { ownBytes_.fetch_add(bytes, std::memory_order_relaxed); }

    // True when either way of measuring can be used now; nothing stays open.
    bool IsAvailable() const;
    bool IsRunning() const { return running_.load(); }
    bool IsBusy() const { return busy_.load(); }
    IdleMeasure Measure() const { return measure_.load(); }

    // The subnet mask in use (network byte order): the first non-loopback
    // IPv4 interface's, all ones when there is none.
    uint32_t SubnetMask() const { return subnetMask_.load(); }

private:
    bool Start();
    bool StartCapture();
    bool StartCounters();
    void Halt();
    bool EnsureWakeEvent();
    void Wake();

    void CountLoop();
    void CaptureLoop();
    void CounterLoop();
    void EvaluateCapturedIfDue(uint32_t now);
    void CountDatagram(const unsigned char* datagram, size_t size);
    void StartCounterPeriod();
    void EvaluateCounters();
    bool ReadUplinks(std::vector<InterfaceTotals>& uplinks) const;

    const std::string netDevPath_;
    std::mutex controlMutex_;  // serialises switching on and off
    std::mutex countMutex_;    // guards capturedBytes_ and serverAddress_
    std::atomic<bool> running_{false};
    std::atomic<bool> busy_{false};
    std::atomic<IdleMeasure> measure_{IdleMeasure::None};
    std::atomic<uint32_t> subnetMask_{0xFFFFFFFFu};
    std::atomic<uint64_t> ownBytes_{0};
    std::atomic<bool> exchangeStarted_{false};
    WakeEvent wake_;  // kept until destruction
    uint32_t serverAddress_ = 0;
    uint32_t capturedBytes_ = 0;
    uint32_t lastEvaluation_ = 0;           // counting thread only, once started
    std::vector<InterfaceTotals> baseline_;  // likewise
    OtherTrafficJudge judge_;                // likewise
    PacketCapture capture_;
    std::thread countingThread_;
};

// The mask of the first non-loopback IPv4 interface, all ones when none.
uint32_t FirstInterfaceSubnetMask();

}  // namespace haulmark
