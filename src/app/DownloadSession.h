#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "download/TransferTypes.h"

namespace haulmark {

// The retailer's support contacts (or the maker's, when a copy has none).
struct SupportContacts {
    std::string company;
    std::string phone;
    std::string email;
};

enum InstallerKind : int { kInstallerOther = 0, kInstallerExe = 1, kInstallerMsi = 2 };

// Where the transfer's present stretch of receiving began: the speed, and so
// the time remaining, counts only time spent transferring since the last
// start, resume, or restart from zero.
struct ProgressClock {
    int64_t transferStartTime = 0;  // seconds, when the stretch began
    uint64_t bytesAtTransferStart = 0;
    // A pause or a wait before another attempt ended the stretch: the next
    // progress report begins a new one.
    std::atomic<bool> restartPending{false};

    void Begin(uint64_t bytes, int64_t now)
    {
        transferStartTime = now;
        bytesAtTransferStart = bytes;
        restartPending = false;
    }
};

// What the main window holds for the one product download of a run. The
// flags marked "shared" are written by the transfer's worker thread and
// read by the UI thread.
struct DownloadSession {
    DownloadRequest request;
    TransferInfo info;

    std::string productKey;   // block 6: the key in both settings files
    std::string productName;  // block 1
    std::string status;       // "Status" read at start-up
    std::string workingFolder;
    std::string fileName;
    int64_t downloadSize = 0;
    SupportContacts support;
    bool sharedSettingsMode = false;

    std::string partialPathInUse;  // of the last start, or of the download restored
    std::string targetPath;    // the edit box: full path of the product file
    std::string targetFolder;  // targetPath up to its last separator
    int installerKind = kInstallerOther;
    bool chosenByBrowse = false;
    bool idleOnly = false;

    std::atomic<bool> complete{false};          // shared
    std::atomic<bool> paused{false};            // shared
    std::atomic<bool> started{false};
    std::atomic<bool> stopAcknowledged{false};  // shared
    bool canResume = false;
    std::atomic<int> percentDone{0};            // shared
    ProgressClock clock;

    std::string watermarkUrl;
    std::string bannerUrl;

    bool debugTrace = false;  // "OutputDebugInfo"
    bool noResume = false;    // "NoResume"
};

}  // namespace haulmark
