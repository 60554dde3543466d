#pragma once

#include <cstdint>
#include <string>

#include "download/TransferTypes.h"

namespace haulmark {

class MainDownloadDialog;

// The transfer's callback: user data is the main window.
void DownloadCompletion(void* dialog, TransferEvent event, uint32_t bytesDone, uint32_t totalSize);

// The steps after a complete download, on the worker thread: the product
// file is stamped with the purchase configuration and the download's CRC-32
// (or, in shared-settings mode, the shared settings record the product),
// the user settings record "Complete", and the button offers Install.
void CompleteDownload(MainDownloadDialog& dialog, uint32_t totalSize);

}  // namespace haulmark
