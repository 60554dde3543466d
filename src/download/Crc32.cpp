#include "download/Crc32.h"

#include <zlib.h>

namespace haulmark {

void Crc32::Update(const void* data, size_t size)
{
    value_ = static_cast<uint32_t>(crc32_z(value_, static_cast<const Bytef*>(data), size));
}

}  // namespace haulmark
