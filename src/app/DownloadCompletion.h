#pragma once

#include <cstdint>
#include <string>

#include "download/TransferTypes.h"

namespace haulmark {

class MainDownloadDialog;

// How a download whose last byte arrived was brought to its end.
enum class FinishResult {
    NothingToFinish,  // no such download: it was finished, or never got that far
    Finished,         // the product is stamped and recorded as complete
    Failed,           // it could not be finished now; the product stays as it was
};

// The transfer's callback: user data is the main window.
void DownloadCompletion(void* dialog, TransferEvent event, uint64_t bytesDone, uint64_t totalSize);

// The steps after a complete download, on the worker thread: the product
// file is stamped with the purchase configuration and the download's CRC-32
// (or, in shared-settings mode, the shared settings record the product),
// the user settings record "Complete", and the button offers Install.
void CompleteDownload(MainDownloadDialog& dialog, uint64_t totalSize, uint32_t checksum);

// A download whose last byte arrived but whose completion did not end (the
// program was killed, or stamping failed): its progress record, beside the
// partial path in use, names the payload's size and CRC-32; the product, at
// its partial or its final name, is checked against them, given its final
// name, stamped unless it is already, and recorded as complete (UI thread).
// why tells the user what failed.
FinishResult FinishInterruptedDownload(MainDownloadDialog& dialog, std::string& why);

// The status line for a product that could not be finished, and why.
std::string FailedFinishingText(const std::string& why);

}  // namespace haulmark
