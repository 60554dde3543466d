#pragma once

#include <cstdint>
#include <string>

#include "download/TransferTypes.h"

namespace haulmark {

class MainDownloadDialog;

// Product files of this size or more are stamped by an appended trailer
// instead of by rewriting their resources.
constexpr uint64_t kLargePayloadThreshold = 681574400;  // 650 MiB
constexpr const char* kPayloadCrcName = "PayloadCRC";

// The transfer's callback: user data is the main window.
void DownloadCompletion(void* dialog, TransferEvent event, uint32_t bytesDone, uint32_t totalSize);

// The steps after a complete download, on the worker thread: the product
// file is stamped with the purchase configuration and the download's CRC-32
// (or, in shared-settings mode, the shared settings record the product),
// the user settings record "Complete", and the button offers Install.
void CompleteDownload(MainDownloadDialog& dialog, uint32_t totalSize);

// The stamping itself; false when the product could not be restored around
// its payload (the window is then told the download failed).
bool StampByResources(const std::string& productPath, uint32_t checksum);
bool StampByTrailer(const std::string& productPath, uint32_t checksum);

}  // namespace haulmark
