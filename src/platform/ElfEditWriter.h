#pragma once

#include <string>
#include <sys/stat.h>

#include "platform/ElfLayout.h"

namespace haulmark {

// Why writing an edit failed: a text for logs and, for a failed system call,
// its errno (0 when the file changed on disk since it was read).
struct WriteFailure {
    std::string text;
    int errorNumber = 0;
};

// Writes a new file beside path: the first edit.keptSize bytes of source
// (copied without passing through memory where the kernel can), then the
// edit; syncs it and renames it over path. A failure at any point leaves
// path as it was and removes the new file. Fails when path no longer has
// the state original describes.
bool WriteEditByRewrite(const std::string& path, int source, const struct stat& original, const ElfEdit& edit,
                        WriteFailure& failure);

// Applies an edit made by PlanAppend to path itself, in this order:
//   pwrite(body at the old end of file)        one write of the appended range
//   sync_file_range(that range)                only what was appended
//   pwrite(header at offset 0)                 the ELF header, one small write
//   sync_file_range(0, header size)
// A failure before the header is written cuts the file back to its old size;
// a failure in writing or syncing the header puts oldHeader back first. Either
// way the file is left byte for byte as it was. A kill at any moment leaves
// the old program (plus unreferenced bytes at its end) or the new one.
bool WriteEditInPlace(const std::string& path, const struct stat& original, const ElfEdit& edit,
                      const std::string& oldHeader, WriteFailure& failure);

}  // namespace haulmark
