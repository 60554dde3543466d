/*
 * IPv4 helpers on the system's socket calls: parsing a dotted address, finding the subnet mask of
 * the first non-loopback interface, and reading a text listing up to a size limit.
 */
#include "platform/Network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace haulmark {

bool ParseIpv4Address(const char* text, uint32_t& address)
{
    in_addr parsed{};
    if (!text || inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    // inet_pton leaves s_addr in network byte order.
    address = parsed.s_addr;
    return true;
}

uint32_t FirstIpv4SubnetMask()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0xFFFFFFFFu;
    // 0xFFFFFFFF (a /32 mask) stays when no interface other than loopback has an IPv4 address;
    // otherwise the first such interface's mask, in network byte order.
    uint32_t mask = 0xFFFFFFFFu;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
            continue;
        if (entry->ifa_flags & IFF_LOOPBACK)
            continue;
        mask = reinterpret_cast<sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        break;
    }
    freeifaddrs(list);
    return mask;
}

bool ReadInterfaceListing(const std::string& source, size_t limit, std::string& text)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int descriptor = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    std::string read;
    char chunk[4096];
    bool failed = false;
    // A proc file hands out a page or so a read; read to its end or the limit.
    while (read.size() < limit) {
        const ssize_t got = ::read(descriptor, chunk, std::min(sizeof chunk, limit - read.size()));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file; a negative result fails the whole read, and reaching limit
        // returns true with the text cut at limit bytes.
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        read.append(chunk, size_t(got));
    }
    ::close(descriptor);
    if (failed)
        return false;
    text = std::move(read);
    return true;
}

}  // namespace haulmark
