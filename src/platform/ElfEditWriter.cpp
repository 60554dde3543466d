#include "platform/ElfEditWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/File.h"
#include "platform/FileSystem.h"

namespace haulmark {

namespace {

constexpr size_t kCopyBufferSize = 1 << 20;

bool Fail(WriteFailure& failure, const std::string& text, int errorNumber)
{
    failure.text = errorNumber ? text + ": " + std::strerror(errorNumber) : text;
    failure.errorNumber = errorNumber;
    return false;
}

bool SameFileState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool WriteAllAt(int fd, const char* data, size_t size, uint64_t offset)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WritePatch(int fd, const ElfEdit::Patch& patch)
{
    return WriteAllAt(fd, patch.bytes.data(), patch.bytes.size(), patch.offset);
}

// Waits until the range's data is written out, without flushing the rest of
// the file: a product just downloaded may still have most of its body in the
// page cache, and syncing that is not this commit's business. The file's new
// size is not made durable by this: against a power cut right after a
// commit the patched header may outrun the appended bytes; against a kill,
// the order of the writes is what counts.
bool SyncRange(int fd, uint64_t offset, uint64_t size)
{
    const unsigned flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(size), flags) == 0)
        return true;
    return errno == ENOSYS && ::fdatasync(fd) == 0;
}

bool CopyThroughBuffer(int from, int to, uint64_t offset, uint64_t size)
{
    std::vector<char> buffer(kCopyBufferSize);
    while (offset < size) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
        const ssize_t n = ::pread(from, buffer.data(), wanted, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // the file shrank under us
            return false;
        }
        if (!WriteAllAt(to, buffer.data(), static_cast<size_t>(n), offset))
            return false;
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Copies the first size bytes of from to the same offsets in to; the kernel
// copies (or shares extents) where the file system allows.
bool CopyPrefix(int from, int to, uint64_t size)
{
    loff_t in = 0, out = 0;
    while (static_cast<uint64_t>(in) < size) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(size - in), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            errno = EIO;  // the file shrank under us
            return false;
        }
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
            return CopyThroughBuffer(from, to, static_cast<uint64_t>(in), size);
        return false;
    }
    return true;
}

bool WriteNewFile(int fd, int source, const struct stat& original, const ElfEdit& edit)
{
    // The owner first: changing it clears set-id bits, which fchmod restores.
    if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
        // Only root may give a file away; otherwise it stays ours.
    }
    return CopyPrefix(source, fd, edit.keptSize) && WritePatch(fd, edit.body) && WritePatch(fd, edit.header) &&
           ::fchmod(fd, original.st_mode & 07777) == 0 && ::fsync(fd) == 0;
}

// Leaves the file as it was before the edit: the old header back, then the
// appended bytes cut off. With the old header not back, the new one stays
// and so must what it points to.
void UndoInPlace(int fd, const std::string& oldHeader, bool headerWritten, uint64_t oldSize)
{
    if (headerWritten && !WriteAllAt(fd, oldHeader.data(), oldHeader.size(), 0))
        return;
    if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
        // Nothing refers to the appended bytes any more; they only take room.
    }
}

}  // namespace

bool WriteEditByRewrite(const std::string& path, int source, const struct stat& original, const ElfEdit& edit,
                        WriteFailure& failure)
{
    struct stat now;
    if (::stat(path.c_str(), &now) != 0 || !SameFileState(now, original))
        return Fail(failure, path + " changed since the update began", 0);
    const size_t slash = path.rfind('/');  // path is absolute
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    std::string temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return Fail(failure, "cannot create a temporary file in " + folder, error);
    }
    bool ok = WriteNewFile(fd, source, original, edit);
    int error = ok ? 0 : errno ? errno : EIO;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return Fail(failure, "cannot write " + path, error);
    }
    SyncFolder(folder);
    return true;
}

bool WriteEditInPlace(const std::string& path, const struct stat& original, const ElfEdit& edit,
                      const std::string& oldHeader, WriteFailure& failure)
{
    File file;
    if (!file.Open(path, File::Mode::OpenExisting)) {
        const int error = errno;
        return Fail(failure, "cannot open " + path + " for writing", error);
    }
    const int fd = file.Descriptor();
    struct stat now;
    if (::fstat(fd, &now) != 0) {
        const int error = errno;
        return Fail(failure, "cannot look at " + path, error);
    }
    if (!SameFileState(now, original))
        return Fail(failure, path + " changed since the update began", 0);
    const auto oldSize = static_cast<uint64_t>(original.st_size);
    if (edit.keptSize != oldSize || edit.body.offset != oldSize || edit.header.bytes.size() != oldHeader.size())
        return Fail(failure, "the edit does not append to " + path, EINVAL);

    if (!WritePatch(fd, edit.body) || !SyncRange(fd, edit.body.offset, edit.body.bytes.size())) {
        const int error = errno;
        UndoInPlace(fd, oldHeader, false, oldSize);
        return Fail(failure, "cannot write " + path, error);
    }
    if (!WritePatch(fd, edit.header) || !SyncRange(fd, 0, edit.header.bytes.size())) {
        const int error = errno;
        UndoInPlace(fd, oldHeader, true, oldSize);
        return Fail(failure, "cannot write " + path, error);
    }
    return true;
}

}  // namespace haulmark
