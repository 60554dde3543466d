#include "download/Crc32.h"

#include <libdeflate.h>

namespace haulmark {

// libdeflate picks a carry-less-multiply implementation at run time where the
// processor has one: several times zlib's speed, with zlib's conventions.
void Crc32::Update(const void* data, size_t size)
{
    value_ = libdeflate_crc32(value_, data, size);
}

}  // namespace haulmark
