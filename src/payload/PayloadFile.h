#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace haulmark {

// Result codes of the payload operations. The values are fixed: callers
// report them as numbers.
enum class PayloadResult : int {
    Ok = 0,
    CannotOpenProduct = 2,    // the product file (building: either file)
    CannotOpenFile = 3,       // trailer: the file, or positioning in it; append: the payload file
    BadDescriptor = 4,        // not a descriptor, positioning failed, or the product ends early
    UnsupportedVersion = 5,
    IoFailure = 6,            // size unreadable, a write failed, trailer already there
    StubSizeMismatch = 8,
};

// Both markers are 38 characters and a zero byte, compared byte for byte.
constexpr size_t kPayloadMarkerSize = 39;
extern const char PayloadTrailerMarker[kPayloadMarkerSize];
extern const char PayloadDescriptorMarker[kPayloadMarkerSize];

// Where the payload lies inside a product file. Stored as the Base64 of a
// 51-byte record (68 characters): marker, int16 version, 2 reserved bytes,
// uint32 payload size, uint32 stub size, little-endian.
struct PayloadDescriptor {
    static constexpr size_t kRecordSize = 51;
    static constexpr int16_t kVersion = 1;

    int16_t version = kVersion;
    uint32_t payloadSize = 0;
    uint32_t stubSize = 0;  // offset of the payload's first byte

    std::string Encode() const;
    // False unless text decodes to a whole record with the marker.
    static bool Decode(const std::string& text, PayloadDescriptor& out);
    // The offset just past the payload.
    uint64_t PayloadEnd() const { return uint64_t(stubSize) + payloadSize; }
};

// (payload size, bytes so far, the caller's context)
using PayloadProgress = void (*)(uint64_t total, uint64_t done, void* context);

// Reads and writes the parts a product file carries past its stub: a text
// trailer at its end, and a payload described by a descriptor. Each
// operation opens the files it needs for the call only.
class PayloadFile {
public:
    static constexpr size_t kChunkSize = 4096;

    explicit PayloadFile(std::string productPath = {});

    // Called after every chunk copied, so that a UI can keep painting.
    void setPump(std::function<void()> pump) { pump_ = std::move(pump); }

    // A trailer text longer than this is neither written nor read: no
    // configuration comes near it, and a file's claim is not to be trusted.
    static constexpr uint32_t kMaxTrailerText = 16u << 20;

    // True when path ends with the trailer marker.
    bool HasTrailer(const std::string& path) const;
    // The text of path's trailer; false when it has none or it is damaged.
    bool ReadTrailer(const std::string& path, std::string& text) const;
    // Appends text, a 12-byte record (version 1, T) and the trailer marker,
    // all in one write, then lets the pump run once. On a failed write the
    // file is cut back to its old size. When opening or writing failed,
    // *systemError (when given) receives the errno; else it is set to 0.
    PayloadResult AppendTrailer(const std::string& path, const std::string& text, int* systemError = nullptr) const;

    static bool IsDescriptor(const std::string& text);
    // Copies the described payload out of productPath. A failed or short
    // copy removes the destination.
    PayloadResult ExtractPayload(const std::string& productPath, const std::string& descriptor,
                                 const std::string& destination, PayloadProgress progress = nullptr,
                                 void* context = nullptr) const;
    // Describes a product made of stubPath followed by payloadPath.
    PayloadResult BuildDescriptor(const std::string& stubPath, const std::string& payloadPath,
                                  std::string& descriptor) const;
    // Appends payloadPath to productPath. With a descriptor, the product
    // must be exactly its stub. On a failed copy the product is cut back.
    PayloadResult AppendPayload(const std::string& productPath, const std::string& payloadPath,
                                const std::string& descriptor, PayloadProgress progress = nullptr,
                                void* context = nullptr) const;

private:
    std::string productPath_;
    std::function<void()> pump_;
};

}  // namespace haulmark
