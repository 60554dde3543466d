/*
 * Constant texts of the main window, its message boxes and its status line, each named in the
 * code; the number after most is its id. Texts with % are printf-style formats whose arguments
 * must match their conversions in order and type.
 */
#pragma once

namespace haulmark::Strings {

// The main window's texts, by the ids they have always had.
constexpr const char* Caption = "Haul Mark";                                                   // 500
constexpr const char* DownloadLabel = "Download:";                                            // 501
constexpr const char* SizeLabel = "Size:";                                                    // 502
constexpr const char* TargetLabel = "Download to:";                                           // 503
// The & marks the following letter as the control's access key, here B; RetryButton puts it on t.
constexpr const char* BrowseButton = "&Browse";                                               // 504
constexpr const char* DownloadComplete = "Download complete. Click 'Install' to continue.";  // 511
// Names three answers, Yes, No and Cancel, so the box showing it needs those three buttons.
constexpr const char* ExitQuestionThreeWay =                                                  // 513
    "Are you sure you want to cancel?\n\nClick Yes to save your download progress and quit.\n"
    "Click No to continue the current download.\nClick Cancel to end the current download and quit.";
constexpr const char* ExitCaption = "Cancel";                                                 // 514
// Refers to the label of ResumeButton, without its access-key mark.
constexpr const char* ClickResume = "Click 'Resume' to continue your download.";             // 515
constexpr const char* StartButton = "&Start";                                                 // 516
constexpr const char* ResumeButton = "&Resume";                                               // 517
constexpr const char* InstallButton = "&Install";                                             // 520
constexpr const char* PauseButton = "&Pause";                                                 // 521
constexpr const char* IdleCheckbox = "Only download when my internet connection is idle.";   // 527
constexpr const char* DownloadFailed =                                                        // 529
    "**ERROR**-> There was a problem downloading the file. Please click Re-try to try again.";
constexpr const char* RetryButton = "Re&try";                                                 // 530
// Id 531 is for a download not yet begun; NoRoomForResumed, 532, for one that runs out of room
// later.
constexpr const char* NoRoomForNew =                                                          // 531
    "There is not enough room on the target drive for the download.\n"
    "Please free up some room or chose another drive to continue.";
constexpr const char* NoRoomForResumed =                                                      // 532
    "There is no longer enough room on the target drive to complete the download.\n"
    "Please free up some room or chose another drive to continue.";
constexpr const char* Attention = "Attention";                                                // 533
// The shorter exit question, whose text asks only for yes or no.
constexpr const char* ExitQuestionTwoWay =                                                    // 534
    "Your download is not yet complete, are you sure you want to exit?";

// Has no id, like every text below it.
constexpr const char* PleaseWaitStatus = "Please Wait.";

// Texts of the status line for what went wrong, and for the waits before
// asking the server again.
constexpr const char* RetryAfterCut = "Connection lost. Retrying in %u s.";
// Takes a long, shown in the parentheses, then an unsigned count of seconds, in that order.
constexpr const char* RetryAfterAnswer = "The server is busy (%ld). Retrying in %u s.";
constexpr const char* FailedDiskFull =
    "**ERROR**-> The disk is full. Please free some space, then click Re-try to continue the download.";
// The %s takes a C string placed in the parentheses.
constexpr const char* FailedWrite =
    "**ERROR**-> The download could not be written (%s). Please click Re-try to try again.";
constexpr const char* FailedFileRemoved =
    "**ERROR**-> The download's folder or file was removed. Please click Re-try to download again.";
constexpr const char* FailedMove =
    "**ERROR**-> The finished download could not be saved under its name (%s). Please click Re-try to try again.";
// %ld takes a long, so a narrower value must be converted before it is passed.
constexpr const char* FailedServerAnswer =
    "**ERROR**-> The server refused the download (%ld). Please click Re-try to try again.";
constexpr const char* FailedUnexpected =
    "**ERROR**-> The download stopped: %s. Please click Re-try to try again.";
// No full stop follows %s here, unlike FailedUnexpected, so the text put in supplies its own
// ending.
constexpr const char* FailedFinishing =
    "**ERROR**-> The download could not be finished: %s Please click Re-try to try again.";
constexpr const char* AlreadyRunning =
    "This download is already running in another window. This window closes now.";
constexpr const char* NoPermission =
    "You do not have the proper permissions to write to the chosen directory. Please select a new directory.";
// The caption for the NoPermission box.
constexpr const char* NoPermissionCaption = "Unable to save file.";

}  // namespace haulmark::Strings
