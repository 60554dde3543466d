/*
 * Answers the program's network queries on Windows. It parses dotted IPv4 text, finds the first
 * IPv4 address that is neither zero nor loopback along with its mask, and produces a listing of
 * interface counters. ReadInterfaceListing either builds that listing from the system interface
 * table or reads a file by path, in both cases keeping at most limit bytes.
 */
#include "platform/Network.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <cstdio>

#include "platform/File.h"
#include "platform/windows/OutsideAddress.h"
#include "platform/windows/Win32.h"

namespace haulmark {

namespace {

constexpr uint32_t kLoopbackNet = 127;

bool IsLoopbackAddress(DWORD address) { return (ntohl(address) >> 24) == kLoopbackNet; }

// Interfaces that carry traffic to the outside once: filter modules repeat
// the counters of the adapter they sit on, and loopback and tunnels carry
// no bytes of their own.
bool IsUplink(const MIB_IF_ROW2& row)
{
    return row.OperStatus == IfOperStatusUp && !row.InterfaceAndOperStatusFlags.FilterInterface &&
           row.Type != IF_TYPE_SOFTWARE_LOOPBACK && row.Type != IF_TYPE_TUNNEL;
}

bool ListInterfaceTable(size_t limit, std::string& text)
{
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR)
        return false;
    std::string listing;
    // The limit is checked before each row, so the listing can overrun it by at most one line,
    // which the resize below trims.
    for (ULONG i = 0; i < table->NumEntries && listing.size() < limit; ++i) {
        const MIB_IF_ROW2& row = table->Table[i];
        if (!IsUplink(row))
            continue;
        char line[256];
        // Each line holds received bytes and packets, six zeros, sent bytes and packets, then six
        // zeros; packets add unicast and non-unicast counts. A line that snprintf cut short is
        // dropped whole.
        const int length = std::snprintf(
            line, sizeof line, "if%lu: %llu %llu 0 0 0 0 0 0 %llu %llu 0 0 0 0 0 0\n",
            static_cast<unsigned long>(row.InterfaceIndex), static_cast<unsigned long long>(row.InOctets),
            static_cast<unsigned long long>(row.InUcastPkts + row.InNUcastPkts),
            static_cast<unsigned long long>(row.OutOctets),
            static_cast<unsigned long long>(row.OutUcastPkts + row.OutNUcastPkts));
        if (length > 0 && size_t(length) < sizeof line)
            listing.append(line, size_t(length));
    }
    // The table is freed in every case after a successful fetch; an empty listing still counts as
    // success.
    FreeMibTable(table);
    if (listing.size() > limit)
        listing.resize(limit);
    text = std::move(listing);
    return true;
}

bool ReadListingFile(const std::string& path, size_t limit, std::string& text)
{
    File file;
    if (!file.Open(path, File::Mode::ReadOnly))
        return false;
    const int64_t size = file.Size();
    if (size < 0)
        return false;
    // At most limit bytes from the start of the file are kept.
    std::string read(size_t(size) < limit ? size_t(size) : limit, '\0');
    if (!file.ReadExact(read.data(), read.size()))
        return false;
    text = std::move(read);
    return true;
}

}  // namespace

bool ParseIpv4Address(const char* text, uint32_t& address)
{
    IN_ADDR parsed{};
    if (!text || inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    // S_addr stays in network byte order, the same order the address table uses.
    address = parsed.S_un.S_addr;
    return true;
}

bool FirstOutsideIpv4Address(uint32_t& address, uint32_t& mask)
{
    ULONG size = 0;
    // The first call, with no buffer, only reports the size needed; any other answer means there
    // is no table to read.
    if (GetIpAddrTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return false;
    std::string buffer(size, '\0');
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
    if (GetIpAddrTable(table, &size, FALSE) != NO_ERROR)
        return false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPADDRROW& row = table->table[i];
        // Rows are taken in table order, and the first address that is neither zero nor loopback
        // wins.
        if (row.dwAddr != 0 && !IsLoopbackAddress(row.dwAddr)) {
            address = row.dwAddr;
            mask = row.dwMask;
            return true;
        }
    }
    return false;
}

uint32_t FirstIpv4SubnetMask()
{
    uint32_t address = 0, mask = 0;
    // With no such address, the mask is all ones.
    return FirstOutsideIpv4Address(address, mask) ? mask : 0xFFFFFFFFu;
}

bool ReadInterfaceListing(const std::string& source, size_t limit, std::string& text)
{
    // A source equal to kSystemInterfaceListing is built from the system table; any other source
    // is treated as a file path.
    if (source == kSystemInterfaceListing)
        return ListInterfaceTable(limit, text);
    return ReadListingFile(source, limit, text);
}

}  // namespace haulmark
