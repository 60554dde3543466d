#include "platform/File.h"

// What a File does alike on both targets; the opening, reading and writing
// are in linux/ and windows/.

namespace haulmark {

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void File::Adopt(int descriptor)
{
    Close();
    fd_ = descriptor;
}

bool File::WriteAll(const void* data, size_t size) { return WriteAllTo(fd_, data, size); }

}  // namespace haulmark
