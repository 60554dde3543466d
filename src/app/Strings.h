#pragma once

namespace haulmark::Strings {

// The main window's texts, by the ids they have always had.
constexpr const char* Caption = "Haul Mark";                                                   // 500
constexpr const char* DownloadLabel = "Download:";                                            // 501
constexpr const char* SizeLabel = "Size:";                                                    // 502
constexpr const char* TargetLabel = "Download to:";                                           // 503
constexpr const char* BrowseButton = "&Browse";                                               // 504
constexpr const char* DownloadComplete = "Download complete. Click 'Install' to continue.";  // 511
constexpr const char* ExitQuestionThreeWay =                                                  // 513
    "Are you sure you want to cancel?\n\nClick Yes to save your download progress and quit.\n"
    "Click No to continue the current download.\nClick Cancel to end the current download and quit.";
constexpr const char* ExitCaption = "Cancel";                                                 // 514
constexpr const char* ClickResume = "Click 'Resume' to continue your download.";             // 515
constexpr const char* StartButton = "&Start";                                                 // 516
constexpr const char* ResumeButton = "&Resume";                                               // 517
constexpr const char* InstallButton = "&Install";                                             // 520
constexpr const char* PauseButton = "&Pause";                                                 // 521
constexpr const char* IdleCheckbox = "Only download when my internet connection is idle.";   // 527
constexpr const char* DownloadFailed =                                                        // 529
    "**ERROR**-> There was a problem downloading the file. Please click Re-try to try again.";
constexpr const char* RetryButton = "Re&try";                                                 // 530
constexpr const char* NoRoomForNew =                                                          // 531
    "There is not enough room on the target drive for the download.\n"
    "Please free up some room or chose another drive to continue.";
constexpr const char* NoRoomForResumed =                                                      // 532
    "There is no longer enough room on the target drive to complete the download.\n"
    "Please free up some room or chose another drive to continue.";
constexpr const char* Attention = "Attention";                                                // 533
constexpr const char* ExitQuestionTwoWay =                                                    // 534
    "Your download is not yet complete, are you sure you want to exit?";

constexpr const char* PleaseWaitStatus = "Please Wait.";
constexpr const char* NoPermission =
    "You do not have the proper permissions to write to the chosen directory. Please select a new directory.";
constexpr const char* NoPermissionCaption = "Unable to save file.";

}  // namespace haulmark::Strings
