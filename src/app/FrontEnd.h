#pragma once

#include <functional>
#include <string>

namespace haulmark {

// Controls of the main window, by their numeric ids.
namespace Control {
constexpr int MainButton = 1;  // the state button: Start, Pause, Resume, Install, Re-try
constexpr int CancelButton = 2;
constexpr int Progress = 1001;
constexpr int Status = 1002;
constexpr int ProductName = 1003;
constexpr int Size = 1004;
constexpr int Target = 1005;  // edit box: full path of the product file
constexpr int Browse = 1006;
constexpr int DownloadLabel = 1007;
constexpr int SizeLabel = 1008;
constexpr int TargetLabel = 1009;
constexpr int IdleOnly = 1010;  // checkbox
}  // namespace Control

// Message box buttons and icons, and the answers, with the numbers the
// dialogs have always used.
namespace Box {
constexpr unsigned Ok = 0x0;
constexpr unsigned OkCancel = 0x1;
constexpr unsigned YesNoCancel = 0x3;
constexpr unsigned YesNo = 0x4;
constexpr unsigned IconStop = 0x10;
constexpr unsigned IconQuestion = 0x20;
constexpr unsigned IconExclamation = 0x30;
constexpr unsigned ButtonsMask = 0xF;
constexpr unsigned IconMask = 0xF0;
}  // namespace Box

namespace Answer {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
}  // namespace Answer

// The error dialog's content.
struct ErrorReport {
    std::string caption;   // always "Attention"
    std::string headline;
    std::string body;
    bool showProxyBox = false;
};

// The proxy dialog's fields; the front end fills them when the user
// confirms. Texts longer than their limit are refused with a message and
// the dialog stays open.
struct ProxyDialogData {
    static constexpr size_t kMaxHost = 250;
    static constexpr size_t kMaxPort = 10;  // digits only
    static constexpr size_t kMaxUser = 255;
    static constexpr size_t kMaxPassword = 255;

    std::string caption;
    std::string text;  // the explanation at the top
    bool useProxy = false;
    std::string host;
    std::string port;
    std::string user;
    std::string password;
};

// The Save-As choice of the product file.
struct SaveAsOptions {
    std::string initialPath;
    std::string defaultExtension;  // "exe" or "msi"
    std::string filterName;        // "EXE Files (*.exe)"
    std::string filterPattern;     // "*.exe"
};

// What the main window's logic does when the user acts.
class DialogHandlers {
public:
    virtual ~DialogHandlers() = default;
    // Sets up the controls; the window is shown afterwards.
    virtual void OnInitDialog() = 0;
    // A button or the checkbox: Control::MainButton, CancelButton, Browse, IdleOnly.
    virtual void OnCommand(int id) = 0;
};

// The window system as the dialogs' logic sees it. Calls marked "any thread"
// may come from the transfer's worker thread: a front end hands them to its
// UI thread and never blocks the caller on it; progress reaches the screen
// coalesced. All other calls come from the UI thread.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Runs the main window modally until EndDialog; its result.
    virtual int Run(DialogHandlers& dialog) = 0;
    virtual void EndDialog(int result) = 0;  // Answer::Ok or Answer::Cancel

    // The main window's controls (any thread).
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual void EnableItem(int id, bool enabled) = 0;
    virtual void ShowItem(int id, bool shown) = 0;
    virtual void SetReadOnly(int id, bool readOnly) = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void SetWaitCursor(bool waiting) = 0;

    // What the user typed or ticked (UI thread).
    virtual std::string ItemText(int id) = 0;
    virtual bool IsChecked(int id) = 0;
    virtual void FocusAndSelectAll(int id) = 0;
    // Sizes the product title's font so that the name fits its label.
    virtual void FitTitle(const std::string& productName) = 0;

    // Modal interaction (UI thread).
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
    // True when the proxy box was ticked and the dialog closed with OK.
    virtual bool ShowErrorDialog(const ErrorReport& report) = 0;
    // True when closed with Re-try; data then holds what was entered.
    virtual bool ShowProxyDialog(ProxyDialogData& data) = 0;
    virtual bool ChooseSaveAs(const SaveAsOptions& options, std::string& path) = 0;
    // The small "Please wait ..." window while the installer is started.
    virtual void ShowPleaseWait(bool shown) = 0;

    // Runs task on the UI thread later (any thread).
    virtual void PostToUi(std::function<void()> task) = 0;
    // Runs the UI work that is pending, waiting at most timeoutMs for some
    // to arrive, so that a wait loop on the UI thread neither spins nor
    // freezes the window (UI thread).
    virtual void RunPendingWork(unsigned timeoutMs) = 0;
    // The same while the window waits for network work on another thread:
    // it keeps painting, and its Cancel (or the close box) may be pressed,
    // which is not acted on but reported: true when it was pressed since
    // the last call (UI thread).
    virtual bool RunPendingWorkWatchingCancel(unsigned timeoutMs)
    {
        RunPendingWork(timeoutMs);
        return false;
    }
};

}  // namespace haulmark
