#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace haulmark {

// Watches the computer's IPv4 traffic and tells whether the connection is
// busy with traffic other than the download's own: packets that cross the
// local subnet's boundary and do not involve the download server, at least
// kBusyThresholdBytes of them within one evaluation period.
class IdleMonitor {
public:
    static constexpr uint32_t kEvaluationPeriodMs = 1000;
    static constexpr uint32_t kBusyThresholdBytes = 1024;
    static constexpr size_t kReceiveBufferSize = 65535;
    // How long a held transfer sleeps between two looks at the monitor.
    static constexpr unsigned kWaitStepMs = 100;

    IdleMonitor();
    ~IdleMonitor();
    IdleMonitor(const IdleMonitor&) = delete;
    IdleMonitor& operator=(const IdleMonitor&) = delete;

    // Switches monitoring on or off; true when the monitor changed state.
    // Switching on needs the right to capture packets (CAP_NET_RAW).
    bool SetIdleOnly(bool on);
    // The same as SetIdleOnly(false); called whenever a transfer ends.
    void Stop();

    // The download server's IPv4 address in network byte order; 0 = none.
    void SetServer(uint32_t address);
    void ClearServer();

    bool IsAvailable() const { return true; }
    bool IsRunning() const { return running_.load(); }
    bool IsBusy() const { return busy_.load(); }

    // The subnet mask in use (network byte order): the first non-loopback
    // IPv4 interface's, all ones when there is none.
    uint32_t SubnetMask() const { return subnetMask_.load(); }

private:
    bool OpenCapture();
    void CloseCapture();
    void CountLoop();
    void Count();
    void CountPacket(const unsigned char* packet, size_t size);
    void EvaluateIfDue(uint32_t now);

    std::mutex controlMutex_;  // serialises switching on and off
    std::mutex countMutex_;    // guards byteCount_ and serverAddress_
    std::atomic<bool> running_{false};
    std::atomic<bool> busy_{false};
    std::atomic<uint32_t> subnetMask_{0xFFFFFFFFu};
    uint32_t serverAddress_ = 0;
    uint32_t byteCount_ = 0;
    uint32_t lastEvaluation_ = 0;  // counting thread only
    int captureSocket_ = -1;
    int wakeDescriptor_ = -1;  // eventfd that ends the counting thread's wait
    std::thread countingThread_;
};

// The mask of the first non-loopback IPv4 interface, all ones when none.
uint32_t FirstInterfaceSubnetMask();

}  // namespace haulmark
