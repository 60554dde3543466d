#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace haulmark {

enum class FileError {
    None,
    AccessDenied,  // EACCES, EPERM, EROFS
    AlreadyExists, // EEXIST
    NotFound,      // ENOENT, ENOTDIR
    Busy,          // another process holds the lock
    Other,
};

FileError ClassifyErrno(int error);
// A write refused for want of room: a full disk, a quota, a file size limit.
bool IsNoSpaceError(int error);

// An open file descriptor (close-on-exec), moved but never copied.
class File {
public:
    enum class Mode {
        CreateAlways,  // read/write, created or emptied
        OpenOrCreate,  // read/write, created when missing, never emptied
        OpenExisting,  // read/write, must exist
        ReadOnly,      // read, must exist
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path; on failure the file stays closed and *error tells why.
    // With exclusive, an exclusive advisory lock is taken without waiting.
    bool Open(const std::string& path, Mode mode, FileError* error = nullptr, bool exclusive = false);
    void Close();
    // Takes over an open descriptor.
    void Adopt(int descriptor);
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Reads exactly size bytes at the current position.
    bool ReadExact(void* buffer, size_t size);
    // Writes all size bytes at the current position.
    bool WriteAll(const void* data, size_t size);
    bool Seek(int64_t offset);
    int64_t Size() const;  // -1 when unknown
    // Sets the size; a file that already has it is left alone, since ext4
    // takes any truncation for a rewrite and flushes the file on close.
    bool Truncate(int64_t size);
    bool Sync();
    // Syncs the data and what reading it back needs, not the times.
    bool SyncData();
    // True once the file has no name left: it, or its folder, was removed.
    bool IsUnlinked() const;

private:
    int fd_ = -1;
};

// The file open on descriptor, opened for a thread that syncs it and may
// outlive the descriptor. On Linux a new opening, not a duplicate, which
// would share (and so keep) the holder's lock. On Windows a duplicate handle:
// the holder's share mode refuses a second opening, so the file stays held
// until this one closes too. Closed when that fails.
File OpenAgainForSync(int descriptor);

// Writes all size bytes to an open descriptor, through interruptions.
bool WriteAllTo(int descriptor, const void* data, size_t size);

}  // namespace haulmark
