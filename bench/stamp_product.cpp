// Time and peak memory of stamping a freshly downloaded wrapped product:
//   haulmark-bench-stamp [--size-mib N] [--runs N] [--dir DIR]
// Each run makes a wrapped product of N MiB (default 600: below the trailer
// threshold, so its resources are rewritten) whose payload is still in the
// page cache, as after a download, then stamps it with StampProduct in a
// fresh process of its own (this program again, "--stamp"), so that the peak
// resident size is the stamping's alone. Afterwards it checks that block 30
// holds the checksum and that the payload the descriptor names is whole.
// Output: one line per run, then "stamp_ms=T rss_mb=M" (medians).
// Exit status 0 only when every run stamped the product correctly.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "app/ProductStamping.h"
#include "config/EmbeddedConfig.h"
#include "payload/PayloadFile.h"
#include "platform/ElfResources.h"
#include "platform/File.h"
#include "platform/OwnModule.h"

namespace {

using namespace haulmark;

constexpr uint32_t kChecksum = 0xDEADBEEFu;
constexpr size_t kChunk = 1 << 20;

struct Options {
    uint64_t sizeMiB = 600;
    int runs = 3;
    std::string dir;
};

bool CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out && ::chmod(to.c_str(), 0755) == 0;
}

// Deterministic bytes that do not compress to nothing.
void FillPattern(std::vector<char>& chunk, uint64_t& state)
{
    for (size_t i = 0; i + 8 <= chunk.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(chunk.data() + i, &state, 8);
    }
}

// A copy of this program carrying a purchase, a banner and an icon, as the
// seller's tool writes them: the own module the stamping copies from.
bool MakeOwnModule(const std::string& path)
{
    if (!CopyFile("/proc/self/exe", path))
        return false;
    ResourceUpdate update;
    if (!update.Begin(path))
        return false;
    const std::pair<int, std::string> blocks[] = {
        {1, "Setup Tool.exe"}, {3, "SN-1234-5678"}, {13, " "}, {6, "0A1B2C3D"},
        {7, "<License holder=\"Buyer\">full</License>"}, {8, std::string(714, 'Q') + "=="}, {9, "629145600"}};
    for (const auto& [id, text] : blocks)
        update.Write(kRtString, uint32_t(id), text);
    update.Write(kRtBitmap, kBannerBitmapId, std::string(120000, 'b'));
    std::string group = {0, 0, 1, 0, 2, 0};
    for (uint16_t icon : {1, 2}) {
        std::string entry(14, '\0');
        entry[12] = char(icon);
        group += entry;
        update.Write(kRtIcon, icon, std::string(20000, char('0' + icon)));
    }
    update.Write(kRtGroupIcon, kIconGroupId, group);
    return update.Commit();
}

// A stub (this program) whose block 25 describes the payload appended to it;
// payloadCrc receives the payload's CRC-32.
bool MakeWrappedProduct(const std::string& path, uint64_t payloadSize, uint32_t& payloadCrc)
{
    const std::string standIn = PayloadDescriptor().Encode();
    if (!CopyFile("/proc/self/exe", path) || !WriteProductFileBlock(path, IDR_PAYLOAD_DESCRIPTOR, standIn))
        return false;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return false;
    PayloadDescriptor descriptor;
    descriptor.stubSize = uint32_t(info.st_size);
    descriptor.payloadSize = uint32_t(payloadSize);
    // Of the same length as the stand-in: the stub keeps its size.
    if (!WriteProductFileBlock(path, IDR_PAYLOAD_DESCRIPTOR, descriptor.Encode()))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    std::vector<char> chunk(kChunk);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    payloadCrc = uint32_t(crc32_z(0, nullptr, 0));
    for (uint64_t done = 0; done < payloadSize; done += chunk.size()) {
        FillPattern(chunk, state);
        const size_t part = size_t(std::min<uint64_t>(chunk.size(), payloadSize - done));
        payloadCrc = uint32_t(crc32_z(payloadCrc, reinterpret_cast<const Bytef*>(chunk.data()), part));
        out.write(chunk.data(), std::streamsize(part));
    }
    return bool(out.flush());
}

// The CRC-32 of what the product's descriptor names as its payload.
bool DescribedPayloadCrc(const std::string& path, uint32_t& crc)
{
    std::string text;
    PayloadDescriptor descriptor;
    if (!ReadProductFileBlock(path, IDR_PAYLOAD_DESCRIPTOR, text) || !PayloadDescriptor::Decode(text, descriptor))
        return false;
    File file;
    if (!file.Open(path, File::Mode::ReadOnly) || !file.Seek(descriptor.stubSize))
        return false;
    std::vector<char> chunk(kChunk);
    crc = uint32_t(crc32_z(0, nullptr, 0));
    for (uint64_t done = 0; done < descriptor.payloadSize;) {
        const size_t part = size_t(std::min<uint64_t>(chunk.size(), descriptor.payloadSize - done));
        if (!file.ReadExact(chunk.data(), part))
            return false;
        crc = uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), part));
        done += part;
    }
    return true;
}

long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The child: stamps and prints "ms peak_kib why".
int StampOnce(const std::string& product, const std::string& own)
{
    SetOwnModulePath(own);
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    const bool stamped = StampProduct(product, kChecksum, &why);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.1f %ld %s\n", elapsed.count(), PeakResidentKiB(), stamped ? "ok" : why.c_str());
    return stamped ? 0 : 1;
}

struct RunResult {
    double ms = 0;
    long peakKiB = 0;
    long maxrssKiB = 0;
};

bool RunChild(const std::string& product, const std::string& own, RunResult& result)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::execl("/proc/self/exe", "haulmark-bench-stamp", "--stamp", product.c_str(), own.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string line;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return false;
    result.maxrssKiB = usage.ru_maxrss;
    char verdict[200] = {};
    if (std::sscanf(line.c_str(), "%lf %ld %199[^\n]", &result.ms, &result.peakKiB, verdict) != 3 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "stamping failed: %s", line.c_str());
        return false;
    }
    return true;
}

bool Verified(const std::string& product, uint32_t payloadCrc)
{
    std::string block;
    uint32_t found = 0;
    if (!ReadProductFileBlock(product, IDR_PAYLOAD_CRC, block) || block != std::to_string(kChecksum)) {
        std::fprintf(stderr, "block 30 does not hold the checksum\n");
        return false;
    }
    if (!DescribedPayloadCrc(product, found) || found != payloadCrc) {
        std::fprintf(stderr, "the described payload is not the one wrapped\n");
        return false;
    }
    return true;
}

template <typename T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--size-mib")
            options.sizeMiB = std::strtoull(argv[i + 1], nullptr, 10);
        else if (name == "--runs")
            options.runs = std::atoi(argv[i + 1]);
        else if (name == "--dir")
            options.dir = argv[i + 1];
        else
            return false;
    }
    return argc % 2 == 1 && options.runs > 0 && options.sizeMiB > 0 && options.sizeMiB < 4096;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--stamp")
        return StampOnce(argv[2], argv[3]);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: haulmark-bench-stamp [--size-mib N] [--runs N] [--dir DIR]\n");
        return 2;
    }
    std::string dir = options.dir;
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/haulmark-bench-stamp.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return 1;
        dir = pattern;
    }
    const std::string own = dir + "/own", product = dir + "/Setup.exe";
    if (!MakeOwnModule(own)) {
        std::fprintf(stderr, "cannot make the own module\n");
        return 1;
    }
    std::vector<double> times;
    std::vector<long> peaks;
    bool allGood = true;
    for (int run = 0; run < options.runs && allGood; ++run) {
        uint32_t payloadCrc = 0;
        RunResult result;
        allGood = MakeWrappedProduct(product, options.sizeMiB << 20, payloadCrc) && RunChild(product, own, result) &&
                  Verified(product, payloadCrc);
        if (allGood) {
            std::printf("run %d: %.1f ms, VmHWM %.1f MiB, ru_maxrss %.1f MiB\n", run + 1, result.ms,
                        result.peakKiB / 1024.0, result.maxrssKiB / 1024.0);
            times.push_back(result.ms);
            peaks.push_back(result.peakKiB);
        }
        ::unlink(product.c_str());
        ::unlink((product + ".tmp").c_str());
    }
    ::unlink(own.c_str());
    if (options.dir.empty())
        ::rmdir(dir.c_str());
    if (!allGood)
        return 1;
    std::printf("stamp_ms=%.0f rss_mb=%.0f\n", Median(times), Median(peaks) / 1024.0);
    return 0;
}
