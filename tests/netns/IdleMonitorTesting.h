#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the idle monitor's tests share, in the unit tests and between the
// network namespaces.
namespace haulmark::test {

// True as soon as condition holds, false when it did not within limit.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// True when condition held at every look throughout span.
inline bool HoldsThroughout(const std::function<bool()>& condition, std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        if (!condition())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// Runs work on a thread of its own that lacks CAP_NET_RAW in its effective
// set, so that packet capture is refused to it alone: credentials are per
// thread, and the rest of the process keeps the right. False with error
// set when the right could not be dropped (work then does not run).
inline bool RunWithoutCaptureRight(const std::function<void()>& work, std::string& error)
{
    bool dropped = false;
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0) {
            error = std::string("capget: ") + std::strerror(errno);
            return;
        }
        data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
        if (::syscall(SYS_capset, &header, data) != 0) {
            error = std::string("capset: ") + std::strerror(errno);
            return;
        }
        dropped = true;
        work();
    }).join();
    return dropped;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A UDP socket in the named network namespace: made by a thread that
// entered it, since the namespace is per thread and a socket keeps the one
// it was made in.
inline Fd UdpSocketInNamespace(const std::string& name, std::string& error)
{
    int made = -1;
    std::thread([&] {
        Fd ns(::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
        if (!ns.valid()) {
            error = std::string("open namespace: ") + std::strerror(errno);
            return;
        }
        if (::setns(ns.get(), CLONE_NEWNET) != 0) {
            error = std::string("setns: ") + std::strerror(errno);
            return;
        }
        made = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (made < 0)
            error = std::string("socket in namespace: ") + std::strerror(errno);
    }).join();
    return Fd(made);
}

inline sockaddr_in SocketAddress(uint32_t address, uint16_t port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = address;
    at.sin_port = htons(port);
    return at;
}

// Whole IP datagrams of 1400 bytes (UDP) at a steady pace from a socket to
// an address, on a thread of their own, until destroyed.
class PacedDatagrams {
public:
    static constexpr size_t kDatagramBytes = 1400;

    PacedDatagrams(int socket, const sockaddr_in& to, int perSecond)
        : thread_([this, socket, to, perSecond] { Run(socket, to, perSecond); })
    {
    }
    ~PacedDatagrams()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void Run(int socket, sockaddr_in to, int perSecond)
    {
        const std::vector<char> payload(kDatagramBytes - 20 - 8, 'o');
        const std::chrono::milliseconds gap(1000 / perSecond);
        while (!stop_) {
            ::sendto(socket, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(gap);
        }
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace haulmark::test
