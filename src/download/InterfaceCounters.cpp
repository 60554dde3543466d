/*
 * Turns a /proc/net/dev style listing into per-interface totals and compares two readings.
 * ParseNetDev splits the text on newlines, and ParseLine checks the name and takes all sixteen
 * counters, keeping received plus sent bytes and packets; ReadNetDev feeds it the file's text.
 * SelectUplinks narrows the result to device-backed interfaces, and TrafficBetween sums the growth
 * of interfaces present in both readings, skipping any whose counters fell. Sums saturate at the
 * 64-bit maximum rather than wrap.
 */
#include "download/InterfaceCounters.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "platform/FileSystem.h"
#include "platform/Network.h"

namespace haulmark {

namespace {

constexpr size_t kCounterFields = 16;
// Column positions within the sixteen counters after the colon: received bytes and packets come
// first, sent bytes and packets at eight and nine.
constexpr size_t kReceivedBytes = 0;
constexpr size_t kReceivedPackets = 1;
constexpr size_t kSentBytes = 8;
constexpr size_t kSentPackets = 9;
constexpr size_t kLongestInterfaceName = 15;  // IFNAMSIZ less the zero byte
constexpr const char* kLoopbackName = "lo";

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    // Example: with a = max-5 and b = 10, b exceeds max-a = 5, so the result is max instead of
    // wrapping to 4.
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeadingBlanks(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    return text.substr(start);
}

// The kernel refuses names that are empty, too long, "." or "..", or hold a
// slash, a colon or white space; so does this reader, which also keeps
// control bytes out of the paths it builds from a name.
bool IsInterfaceName(std::string_view name)
{
    if (name.empty() || name.size() > kLongestInterfaceName || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes up to the space cover every control byte and white space; 0x7F is DEL.
        if (byte <= ' ' || byte == 0x7F || c == '/' || c == ':')
            return false;
    }
    return true;
}

// Reads one decimal counter at the start of text (after blanks) and moves
// text past it; false for no digits or a value beyond 64 bits.
bool TakeCounter(std::string_view& text, uint64_t& value)
{
    text = TrimLeadingBlanks(text);
    size_t length = 0;
    value = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
        const uint64_t digit = uint64_t(text[length] - '0');
        // Checked before multiplying: value*10+digit fits only when value is at most
        // (max-digit)/10.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++length;
    }
    text.remove_prefix(length);
    return length > 0;
}

// One line without its newline: "NAME: c0 c1 ... c15".
bool ParseLine(std::string_view line, InterfaceTotals& totals)
{
    line = TrimLeadingBlanks(line);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsInterfaceName(line.substr(0, colon)))
        return false;
    std::string_view rest = line.substr(colon + 1);
    uint64_t counters[kCounterFields];
    for (uint64_t& counter : counters)
        if (!TakeCounter(rest, counter))
            return false;
    // Anything after the sixteenth counter, such as a seventeenth field, rejects the line.
    if (!TrimLeadingBlanks(rest).empty())
        return false;
    totals.name.assign(line.substr(0, colon));
    totals.bytes = SaturatingAdd(counters[kReceivedBytes], counters[kSentBytes]);
    totals.packets = SaturatingAdd(counters[kReceivedPackets], counters[kSentPackets]);
    return true;
}

}  // namespace

std::vector<InterfaceTotals> ParseNetDev(std::string_view text)
{
    std::vector<InterfaceTotals> interfaces;
    std::unordered_set<std::string> seen;
    // A line without its newline may have been cut inside a counter.
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        InterfaceTotals totals;
        // Loopback and a repeated name are dropped, so the first line with a given name wins.
        if (ParseLine(text.substr(0, end), totals) && totals.name != kLoopbackName &&
            seen.insert(totals.name).second)
            interfaces.push_back(std::move(totals));
        text.remove_prefix(end + 1);
    }
    return interfaces;
}

bool ReadNetDev(const std::string& path, std::vector<InterfaceTotals>& interfaces)
{
    std::string text;
    // On failure, interfaces is left as it was.
    if (!ReadInterfaceListing(path, kNetDevReadLimit, text))
        return false;
    interfaces = ParseNetDev(text);
    return true;
}

std::vector<InterfaceTotals> SelectUplinks(std::vector<InterfaceTotals> interfaces,
                                           const std::function<bool(const std::string&)>& isDevice)
{
    std::vector<InterfaceTotals> devices;
    for (const InterfaceTotals& totals : interfaces)
        if (isDevice(totals.name))
            devices.push_back(totals);
    return devices.empty() ? interfaces : devices;
}

bool IsDeviceInterface(const std::string& name)
{
    if (!IsInterfaceName(name))
        return false;
    // The name is checked first so that it cannot add path separators or ".." to the sysfs path.
    return FileExists("/sys/class/net/" + name + "/device");
}

TrafficDelta TrafficBetween(const std::vector<InterfaceTotals>& before, const std::vector<InterfaceTotals>& after)
{
    // Keys are views into the names held by before, so before must outlive the map, which it does
    // within this call.
    std::unordered_map<std::string_view, const InterfaceTotals*> earlier;
    for (const InterfaceTotals& totals : before)
        earlier.emplace(totals.name, &totals);
    TrafficDelta delta;
    for (const InterfaceTotals& now : after) {
        const auto found = earlier.find(now.name);
        if (found == earlier.end())
            continue;
        const InterfaceTotals& then = *found->second;
        // A drop in either bytes or packets discards the whole interface for this interval.
        if (now.bytes < then.bytes || now.packets < then.packets)
            continue;
        delta.bytes = SaturatingAdd(delta.bytes, now.bytes - then.bytes);
        delta.packets = SaturatingAdd(delta.packets, now.packets - then.packets);
    }
    return delta;
}

}  // namespace haulmark
