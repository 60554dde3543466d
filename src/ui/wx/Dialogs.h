#pragma once

#include <functional>
#include <string>
#include <wx/dialog.h>

#include "app/FrontEnd.h"

class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

namespace haulmark {

// The error dialog: the stop icon, the report's texts, the proxy box when
// the report offers it, OK. OK reads the box; Escape and the close box
// leave without reading it.
class ErrorDialog : public wxDialog {
public:
    static constexpr const char* kProxyBoxText = "I have a proxy server and need to configure my settings.";
    static constexpr const char* kMoreInformation = "More Information";

    ErrorDialog(wxWindow* parent, const ErrorReport& report);
    // True after OK with the proxy box shown and ticked.
    bool ProxyTicked() const;

private:
    wxCheckBox* proxyBox_ = nullptr;
};

// The proxy dialog: "Use Proxy" enables the four fields; Re-try checks
// their lengths (and the port's digits) and keeps the dialog open until they
// fit. A field refused is said so in the program's message box, with the
// program's caption, and then has the focus with its text selected.
class ProxyDialog : public wxDialog {
public:
    // writeLine receives the refusal's line, as a message box's is traced.
    ProxyDialog(wxWindow* parent, const ProxyDialogData& data,
                std::function<void(const std::string& line)> writeLine = {});
    // What was entered, after Re-try. Without "Use Proxy" the fields keep the
    // values the dialog opened with: the disabled boxes were not checked.
    void Read(ProxyDialogData& data) const;

private:
    void ApplyEnableRule();
    void Refuse(wxTextCtrl* field, const std::string& refusal);

    std::function<void(const std::string& line)> writeLine_;

    wxCheckBox* useProxy_ = nullptr;
    wxTextCtrl* fields_[4] = {};
    wxStaticText* labels_[4] = {};
};

// The small "Please wait ..." window: no buttons, centred, on top.
class PleaseWaitWindow : public wxDialog {
public:
    explicit PleaseWaitWindow(wxWindow* parent);
    // Shows the window and returns once it has been drawn (a second at
    // most): its caller goes on to block the event loop.
    void ShowDrawn();

private:
    bool painted_ = false;
};

// The program's message box for the logic's type flags; its answer as Answer::...
int ShowMessageBox(wxWindow* parent, const std::string& text, const std::string& caption, unsigned type);

}  // namespace haulmark
