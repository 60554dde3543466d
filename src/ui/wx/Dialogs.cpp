#include "ui/wx/Dialogs.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/time.h>
#include <wx/generic/msgdlgg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "app/Strings.h"
#include "ui/ScreenLines.h"
#include "ui/wx/DefaultButton.h"
#include "ui/wx/Utf8.h"

namespace haulmark {

namespace {

constexpr int kMargin = 12;
constexpr int kGap = 8;
constexpr int kErrorTextWidth = 380;
constexpr int kProxyTextWidth = 400;

// A text shown as it is: an "&" in it is no access key.
wxStaticText* PlainText(wxWindow* parent, const std::string& text, int wrapWidth = -1)
{
    auto* label = new wxStaticText(parent, wxID_ANY, wxString());
    label->SetLabelText(FromUtf8(text));
    if (wrapWidth > 0)
        label->Wrap(wrapWidth);
    return label;
}

// OK and Cancel style buttons on the right, in the order given.
wxSizer* ButtonRow(std::initializer_list<wxButton*> buttons)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    bool first = true;
    for (wxButton* button : buttons) {
        row->Add(button, 0, first ? 0 : wxLEFT, kGap);
        first = false;
    }
    return row;
}

// A text field's limit in bytes, as the settings that keep the value count
// it; the port takes digits only. Disabled fields are not checked: their
// text is not used. A refusal goes to the dialog's own message box rather
// than to the toolkit's "Validation conflict".
class LimitedTextValidator : public wxTextValidator {
public:
    using Refuse = std::function<void(wxTextCtrl* field, const std::string& refusal)>;

    LimitedTextValidator(size_t maxBytes, bool digitsOnly, Refuse refuse)
        : wxTextValidator(digitsOnly ? wxFILTER_DIGITS : wxFILTER_NONE), maxBytes_(maxBytes),
          refuse_(std::move(refuse))
    {
    }
    LimitedTextValidator(const LimitedTextValidator&) = default;

    wxObject* Clone() const override { return new LimitedTextValidator(*this); }

    bool Validate(wxWindow* /*parent*/) override
    {
        auto* field = dynamic_cast<wxTextCtrl*>(GetWindow());
        if (!field || !field->IsEnabled())
            return true;
        const wxString refusal = IsValid(field->GetValue());
        if (refusal.empty())
            return true;
        refuse_(field, refusal.utf8_string());
        return false;
    }

    wxString IsValid(const wxString& text) const override
    {
        const wxString refusal = wxTextValidator::IsValid(text);
        if (!refusal.empty())
            return refusal;
        if (text.utf8_string().size() > maxBytes_)
            return FromUtf8(TooLongText(maxBytes_));
        return wxString();
    }

private:
    size_t maxBytes_;
    Refuse refuse_;
};

}  // namespace

// ---- The error dialog -----------------------------------------------------

ErrorDialog::ErrorDialog(wxWindow* parent, const ErrorReport& report)
    : wxDialog(parent, wxID_ANY, FromUtf8(report.caption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    auto* icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_ERROR, wxART_MESSAGE_BOX));
    wxStaticText* headline = PlainText(this, report.headline, kErrorTextWidth);
    headline->SetFont(headline->GetFont().Bold());
    wxStaticText* body = PlainText(this, report.body, kErrorTextWidth);
    proxyBox_ = new wxCheckBox(this, wxID_ANY, FromUtf8(kProxyBoxText));
    proxyBox_->Show(report.showProxyBox);
    // The old dialog carried a "More Information" text it never showed.
    wxStaticText* moreInformation = PlainText(this, kMoreInformation);
    moreInformation->Hide();
    auto* ok = new DefaultButton(this, wxID_OK, "OK");

    auto* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(headline, 0);
    texts->AddSpacer(kGap);
    texts->Add(body, 0);
    texts->Add(proxyBox_, 0, wxTOP, 2 * kGap);
    texts->Add(moreInformation, 0, wxTOP, kGap);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(icon, 0, wxRIGHT, 2 * kGap);
    row->Add(texts, 1);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(row, 1, wxEXPAND | wxALL, kMargin);
    top->Add(ButtonRow({ok}), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    SetSizerAndFit(top);
    Centre(wxBOTH);
    ok->SetFocus();

    // Escape and the close box leave without OK: the box is not read.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            EndModal(wxID_CANCEL);
        else
            event.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
}

bool ErrorDialog::ProxyTicked() const { return proxyBox_->IsShown() && proxyBox_->GetValue(); }

// ---- The proxy dialog -----------------------------------------------------

ProxyDialog::ProxyDialog(wxWindow* parent, const ProxyDialogData& data,
                         std::function<void(const std::string& line)> writeLine)
    : wxDialog(parent, wxID_ANY, FromUtf8(ProxyCaption(data)), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      writeLine_(std::move(writeLine))
{
    wxStaticText* text = PlainText(this, data.text, kProxyTextWidth);

    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Proxy Settings");
    wxStaticBox* box = group->GetStaticBox();
    useProxy_ = new wxCheckBox(box, wxID_ANY, "Use Proxy");
    useProxy_->SetValue(data.useProxy);

    static const char* const kLabels[] = {"Proxy:", "Proxy Port: ", "User Name: ", "Password: "};
    const std::string* values[] = {&data.host, &data.port, &data.user, &data.password};
    const size_t limits[] = {ProxyDialogData::kMaxHost, ProxyDialogData::kMaxPort, ProxyDialogData::kMaxUser,
                             ProxyDialogData::kMaxPassword};
    const auto refuse = [this](wxTextCtrl* refused, const std::string& refusal) { Refuse(refused, refusal); };
    auto* grid = new wxFlexGridSizer(2, kGap, kGap);
    grid->AddGrowableCol(1);
    for (int field = 0; field < 4; ++field) {
        labels_[field] = PlainText(box, kLabels[field]);
        const bool port = field == 1, password = field == 3;
        fields_[field] = new wxTextCtrl(box, wxID_ANY, wxString(), wxDefaultPosition,
                                        wxSize(port ? 80 : 240, -1), password ? wxTE_PASSWORD : 0,
                                        LimitedTextValidator(limits[field], port, refuse));
        fields_[field]->ChangeValue(FromUtf8(*values[field]));
        grid->Add(labels_[field], 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(fields_[field], 0, port ? 0 : wxEXPAND);
    }
    group->Add(useProxy_, 0, wxALL, kGap);
    group->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kGap);

    auto* retry = new DefaultButton(this, wxID_OK, "Re-try");
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(text, 0, wxALL, kMargin);
    top->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, kMargin);
    top->Add(ButtonRow({retry, cancel}), 0, wxEXPAND | wxALL, kMargin);
    SetSizerAndFit(top);
    Centre(wxBOTH);

    useProxy_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyEnableRule(); });
    ApplyEnableRule();
    useProxy_->SetFocus();
}

void ProxyDialog::ApplyEnableRule()
{
    const bool enabled = useProxy_->GetValue();
    for (int field = 0; field < 4; ++field) {
        labels_[field]->Enable(enabled);
        fields_[field]->Enable(enabled);
    }
}

// Said as the program's other messages are, in its own box under its own
// caption; the field is then ready to be typed over.
void ProxyDialog::Refuse(wxTextCtrl* field, const std::string& refusal)
{
    constexpr unsigned kRefusalType = Box::Ok | Box::IconExclamation;
    if (writeLine_)
        writeLine_(MessageBoxLine(refusal, Strings::Caption, OnlyOk(kRefusalType)));
    ShowMessageBox(this, refusal, Strings::Caption, kRefusalType);
    field->SetFocus();
    field->SelectAll();
}

void ProxyDialog::Read(ProxyDialogData& data) const
{
    data.useProxy = useProxy_->GetValue();
    if (!data.useProxy)
        return;
    data.host = fields_[0]->GetValue().utf8_string();
    data.port = fields_[1]->GetValue().utf8_string();
    data.user = fields_[2]->GetValue().utf8_string();
    data.password = fields_[3]->GetValue().utf8_string();
}

// ---- The "Please wait ..." window -----------------------------------------

PleaseWaitWindow::PleaseWaitWindow(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Please wait ...", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSTAY_ON_TOP)
{
    // A panel of our own under the texts tells when the window was drawn.
    auto* panel = new wxPanel(this);
    panel->Bind(wxEVT_PAINT, [this, panel](wxPaintEvent&) {
        wxPaintDC dc(panel);
        painted_ = true;
    });
    auto* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(PlainText(panel, "Please wait while Windows Vista checks your download."), 0, wxALL, kMargin);
    texts->Add(PlainText(panel, "This may take several minutes."), 0, wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    panel->SetSizer(texts);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(top);
    Centre(wxBOTH);
}

void PleaseWaitWindow::ShowDrawn()
{
    Show();
    Raise();
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop)
        return;
    // Drawing and window-system events only: no timer, no posted task, no
    // input runs meanwhile.
    const wxMilliClock_t giveUpAt = wxGetLocalTimeMillis() + 1000;
    while (!painted_ && wxGetLocalTimeMillis() < giveUpAt) {
        loop->YieldFor(wxEVT_CATEGORY_UI);
        if (!painted_)
            wxMilliSleep(5);
    }
}

// ---- Message boxes --------------------------------------------------------

int ShowMessageBox(wxWindow* parent, const std::string& text, const std::string& caption, unsigned type)
{
    const unsigned buttons = type & Box::ButtonsMask;
    long style = wxOK;
    if (buttons == Box::YesNoCancel)
        style = wxYES_NO | wxCANCEL;
    else if (buttons == Box::YesNo)
        style = wxYES_NO;
    else if (buttons == Box::OkCancel)
        style = wxOK | wxCANCEL;
    switch (type & Box::IconMask) {
    case Box::IconStop:
        style |= wxICON_ERROR;
        break;
    case Box::IconQuestion:
        style |= wxICON_QUESTION;
        break;
    case Box::IconExclamation:
        style |= wxICON_EXCLAMATION;
        break;
    default:
        style |= wxICON_NONE;  // wx would otherwise pick one
        break;
    }
    // wx's own box: GTK's native one no longer shows the icon.
    wxGenericMessageDialog box(parent, FromUtf8(text), FromUtf8(caption), style | wxCENTRE);
    // Escape or the close box is No, on a box with Cancel too: leaving a
    // question is no yes, and only the Cancel button itself may mean "end
    // it" (the exit question's Cancel throws the download away).
    if (buttons == Box::YesNo || buttons == Box::YesNoCancel)
        box.SetEscapeId(wxID_NO);
    switch (box.ShowModal()) {
    case wxID_YES:
        return Answer::Yes;
    case wxID_NO:
        return Answer::No;
    case wxID_OK:
        return Answer::Ok;
    default:
        // The close box: Cancel where the box offers it; a Yes/No box was
        // left without a yes, a lone OK box was seen.
        if (style & wxCANCEL)
            return Answer::Cancel;
        return buttons == Box::YesNo ? Answer::No : Answer::Ok;
    }
}

}  // namespace haulmark
