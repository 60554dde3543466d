#pragma once

#include <string>
#include <vector>

#include "app/FrontEnd.h"

namespace haulmark {

// What a person reads off the windows, as "Name: value" lines: the terminal
// front end prints them, the graphical one writes them to its trace, so that
// both read the same.

// A control's state as far as its line shows it.
struct ScreenItem {
    std::string text;
    bool enabled = true;
    bool shown = true;
    bool readOnly = false;
    bool checked = false;
};

// The line's name for a control ("Download", "Status", "Button", ...); null
// for the controls that have no line of their own.
const char* ScreenLineName(int id);
// What the control's line reads: a button without its access-key marks and
// with " (disabled)", the target box with " (read-only)", the checkbox
// "on", "off" or "hidden".
std::string ScreenLineValue(int id, const ScreenItem& item);

// Each line break (\n, \r\n or \r) becomes " / ".
std::string OneLine(const std::string& text);
// A label as shown: "&" marks the access key, "&&" is a literal "&".
std::string WithoutMnemonics(const std::string& label);

// The controls whose lines show the window's state when it first appears,
// in that order; the progress line goes between Status and Button.
constexpr int kStateLinesBeforeProgress[] = {Control::ProductName, Control::Size, Control::Target,
                                             Control::Status};

// True when a message box of this type has OK alone: any buttons other
// than Yes/No/Cancel, Yes/No and OK/Cancel.
bool OnlyOk(unsigned type);
// "Message: CAPTION: TEXT" for a box with only OK, else "Question: ...".
std::string MessageBoxLine(const std::string& text, const std::string& caption, bool onlyOk);
// The error dialog: its "Caption:", "Error:" and "Details:" lines.
std::vector<std::string> ErrorDialogLines(const ErrorReport& report);
// The proxy dialog as it opens: "Proxy settings: TEXT" and "Proxy: ...".
std::vector<std::string> ProxyDialogLines(const ProxyDialogData& data);
// "Proxy: off", or "Proxy: on HOST PORT [USER]".
std::string ProxyLine(const ProxyDialogData& data);

// The proxy dialog's caption when the logic names none.
constexpr const char* kProxyCaption = "Proxy settings";
// The proxy dialog's caption: the logic's, else kProxyCaption.
std::string ProxyCaption(const ProxyDialogData& data);
// Why a proxy field was refused: longer than limit bytes.
std::string TooLongText(size_t limit);

// Save-As, the same in both front ends: the question before an existing file
// is replaced (its text, caption and type), and the default extension.
constexpr const char* kSaveAsCaption = "Save As";
constexpr unsigned kReplaceQuestionType = Box::YesNo | Box::IconExclamation;
std::string ReplaceQuestion(const std::string& path);
// A file name without an extension receives the default one (unless that is
// empty), as a file dialog completes it; true when it did.
bool AddDefaultExtension(std::string& path, const std::string& extension);

}  // namespace haulmark
