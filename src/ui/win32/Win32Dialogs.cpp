#include "ui/win32/Win32Dialogs.h"

#include <commdlg.h>

#include "platform/windows/UndoMacros.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/Strings.h"
#include "ui/ScreenLines.h"

namespace haulmark::win32 {

namespace {

// Template ids of dialogs.rc, and the ids of their controls.
constexpr int kErrorTemplate = 136;
constexpr int kProxyTemplate = 1089;
constexpr int kPleaseWaitTemplate = 133;

constexpr int kHeadline = 1122;
constexpr int kBody = 1123;
constexpr int kStopIcon = 1124;
constexpr int kProxyBox = 1015;
constexpr int kMoreInformation = 1125;

constexpr int kProxyText = 1111;
constexpr int kUseProxy = 1113;

// The proxy dialog's fields with their labels, in the order they are checked.
struct ProxyField {
    int edit;
    int label;
    size_t maxBytes;
    bool digitsOnly;
    std::string ProxyDialogData::*value;
};
constexpr ProxyField kProxyFields[] = {
    {1002, 1116, ProxyDialogData::kMaxHost, false, &ProxyDialogData::host},
    {1007, 1117, ProxyDialogData::kMaxPort, true, &ProxyDialogData::port},
    {1115, 1118, ProxyDialogData::kMaxUser, false, &ProxyDialogData::user},
    {1119, 1120, ProxyDialogData::kMaxPassword, false, &ProxyDialogData::password},
};

constexpr const char* kNotDigits = "Please enter only digits for the port.";

// ---- Trace ------------------------------------------------------------------

// One line to the file HAULMARK_UI_TRACE names, flushed at once: the front
// end may append to the same file.
void TraceLine(const std::string& line)
{
    const char* trace = std::getenv("HAULMARK_UI_TRACE");
    if (!trace || !*trace)
        return;
    if (FILE* file = std::fopen(trace, "ab")) {
        std::fputs(line.c_str(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

void TraceLines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        TraceLine(line);
}

// ---- Controls ---------------------------------------------------------------

HINSTANCE ProgramModule() { return GetModuleHandleA(nullptr); }

std::string WindowText(HWND window)
{
    const int length = GetWindowTextLengthA(window);
    if (length <= 0)
        return {};
    std::string text(size_t(length) + 1, '\0');
    const int copied = GetWindowTextA(window, text.data(), length + 1);
    text.resize(size_t(copied > 0 ? copied : 0));
    return text;
}

std::string ItemText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

bool IsTicked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

bool AllDigits(const std::string& text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// ---- The error dialog ---------------------------------------------------------

struct ErrorDialogState {
    const ErrorReport* report;
    bool proxyTicked = false;
};

void InitErrorDialog(HWND dialog, const ErrorReport& report)
{
    SetWindowTextA(dialog, report.caption.c_str());
    SetDlgItemTextA(dialog, kHeadline, report.headline.c_str());
    SetDlgItemTextA(dialog, kBody, report.body.c_str());
    SendDlgItemMessageA(dialog, kStopIcon, STM_SETICON, WPARAM(LoadIconA(nullptr, IDI_HAND)), 0);
    ShowWindow(GetDlgItem(dialog, kProxyBox), report.showProxyBox ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, kMoreInformation), SW_HIDE);
}

INT_PTR CALLBACK ErrorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        InitErrorDialog(dialog, *reinterpret_cast<ErrorDialogState*>(lParam)->report);
        return TRUE;  // the focus goes to OK, the first control that takes it
    case WM_COMMAND: {
        auto* state = reinterpret_cast<ErrorDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
        if (!state)  // a control's notice before the dialog was set up
            return FALSE;
        const int id = LOWORD(wParam);
        if (id == IDOK) {
            // Only OK reads the box; a hidden box counts as not ticked.
            state->proxyTicked = state->report->showProxyBox && IsTicked(dialog, kProxyBox);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (id == IDCANCEL) {  // Escape or the close box
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

// ---- The proxy dialog ---------------------------------------------------------

struct ProxyDialogState {
    ProxyDialogData* data;
};

void ApplyEnableRule(HWND dialog)
{
    const bool enabled = IsTicked(dialog, kUseProxy);
    for (const ProxyField& field : kProxyFields) {
        EnableWindow(GetDlgItem(dialog, field.label), enabled);
        EnableWindow(GetDlgItem(dialog, field.edit), enabled);
    }
}

void InitProxyDialog(HWND dialog, const ProxyDialogData& data)
{
    SetWindowTextA(dialog, ProxyCaption(data).c_str());
    if (!data.text.empty())
        SetDlgItemTextA(dialog, kProxyText, data.text.c_str());
    CheckDlgButton(dialog, kUseProxy, data.useProxy ? BST_CHECKED : BST_UNCHECKED);
    for (const ProxyField& field : kProxyFields)
        SetDlgItemTextA(dialog, field.edit, (data.*field.value).c_str());
    ApplyEnableRule(dialog);
}

// Said in the program's own box under its caption; the field is then ready
// to be typed over.
void RefuseField(HWND dialog, int edit, const std::string& refusal)
{
    constexpr unsigned kRefusalType = MB_OK | MB_ICONEXCLAMATION;
    TraceLine(MessageBoxLine(refusal, Strings::Caption, true));
    MessageBoxA(dialog, refusal.c_str(), Strings::Caption, kRefusalType);
    HWND field = GetDlgItem(dialog, edit);
    SendMessageA(dialog, WM_NEXTDLGCTL, WPARAM(field), TRUE);
    SendMessageA(field, EM_SETSEL, 0, -1);
}

// Why the field's text cannot be taken, or "" when it can.
std::string FieldRefusal(const ProxyField& field, const std::string& text)
{
    if (text.size() > field.maxBytes)
        return TooLongText(field.maxBytes);
    if (field.digitsOnly && !AllDigits(text))
        return kNotDigits;
    return {};
}

// Re-try: the fields in use are checked and taken, or the first that does
// not fit is refused and the dialog stays. Disabled fields are not read.
bool TakeProxyFields(HWND dialog, ProxyDialogData& data)
{
    ProxyDialogData entered = data;
    entered.useProxy = IsTicked(dialog, kUseProxy);
    if (entered.useProxy) {
        for (const ProxyField& field : kProxyFields) {
            std::string text = ItemText(dialog, field.edit);
            const std::string refusal = FieldRefusal(field, text);
            if (!refusal.empty()) {
                RefuseField(dialog, field.edit, refusal);
                return false;
            }
            entered.*field.value = std::move(text);
        }
    }
    data = std::move(entered);
    return true;
}

INT_PTR CALLBACK ProxyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        InitProxyDialog(dialog, *reinterpret_cast<ProxyDialogState*>(lParam)->data);
        return TRUE;  // the focus goes to "Use Proxy"
    case WM_COMMAND: {
        auto* state = reinterpret_cast<ProxyDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
        if (!state)  // a control's notice before the dialog was set up
            return FALSE;
        switch (LOWORD(wParam)) {
        case kUseProxy:
            if (HIWORD(wParam) == BN_CLICKED)
                ApplyEnableRule(dialog);
            return TRUE;
        case IDOK:
            if (TakeProxyFields(dialog, *state->data))
                EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

// ---- Save-As ------------------------------------------------------------------

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

// "NAME\0PATTERN\0\0", or every file when no pattern is given.
std::string FilterOf(const SaveAsOptions& options)
{
    if (options.filterPattern.empty())
        return std::string("All Files (*.*)\0*.*\0", 20);
    const std::string& name = options.filterName.empty() ? options.filterPattern : options.filterName;
    return name + '\0' + options.filterPattern + '\0';
}

// ---- "Please wait ..." --------------------------------------------------------

INT_PTR CALLBACK PleaseWaitProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

}  // namespace

bool RunErrorDialog(HWND owner, const ErrorReport& report)
{
    TraceLines(ErrorDialogLines(report));
    ErrorDialogState state{&report};
    const INT_PTR result = DialogBoxParamA(ProgramModule(), MAKEINTRESOURCEA(kErrorTemplate), owner,
                                           ErrorDialogProc, LPARAM(&state));
    return result == IDOK && state.proxyTicked;
}

bool RunProxyDialog(HWND owner, ProxyDialogData& data)
{
    TraceLines(ProxyDialogLines(data));
    ProxyDialogData entered = data;
    ProxyDialogState state{&entered};
    const INT_PTR result = DialogBoxParamA(ProgramModule(), MAKEINTRESOURCEA(kProxyTemplate), owner,
                                           ProxyDialogProc, LPARAM(&state));
    if (result != IDOK)
        return false;
    data = std::move(entered);
    return true;
}

bool RunSaveAs(HWND owner, const SaveAsOptions& options, std::string& path)
{
    TraceLine(std::string("Save as: ") + options.initialPath);
    const size_t separator = LastSeparator(options.initialPath);
    const std::string folder = separator == std::string::npos ? std::string() : options.initialPath.substr(0, separator);
    const std::string name = options.initialPath.substr(separator == std::string::npos ? 0 : separator + 1);
    // Room for any path the dialog may give back, and for the name it opens with.
    std::vector<char> chosen(std::max<size_t>(32768, name.size() + 1), '\0');
    name.copy(chosen.data(), name.size());
    const std::string filter = FilterOf(options);

    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = DWORD(chosen.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = kSaveAsCaption;
    dialog.lpstrDefExt = options.defaultExtension.empty() ? nullptr : options.defaultExtension.c_str();
    // The current folder stays the program's: relative paths keep their meaning.
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameA(&dialog) || !chosen[0])
        return false;
    path = chosen.data();
    return true;
}

PleaseWaitWindow::PleaseWaitWindow(HWND owner)
{
    window_ = CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(kPleaseWaitTemplate), owner, PleaseWaitProc, 0);
    if (!window_)
        return;
    // The caller goes on to block the message loop: drawn before it does.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

PleaseWaitWindow::~PleaseWaitWindow()
{
    if (window_)
        DestroyWindow(window_);
}

}  // namespace haulmark::win32
