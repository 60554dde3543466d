#include "ui/wx/MainWindow.h"

#include <algorithm>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/FrontEnd.h"
#include "app/Strings.h"
#include "ui/wx/ProgramImages.h"
#include "ui/wx/Utf8.h"

namespace haulmark {

namespace {

constexpr int kMinWidth = 500;   // the banner's width
constexpr int kMargin = 12;
constexpr int kColumnGap = 10;
constexpr int kRowGap = 6;
constexpr int kTitleMaxPixels = 30;
constexpr int kSizePixels = 15;
constexpr int kStatusLines = 2;

// The texts the window opens with, before the logic sets its own.
constexpr const char* kCancelLabel = "&Cancel";
constexpr const char* kStatusLabel = "Time remaining:";

wxFont BoldArial(int pixels)
{
    return wxFont(wxFontInfo(wxSize(0, pixels)).Family(wxFONTFAMILY_SWISS).FaceName("Arial").Bold());
}

// The progress bar, drawn here: the theme's own is a line a few pixels high.
class ProgressBar : public wxWindow {
public:
    ProgressBar(wxWindow* parent, int id)
        : wxWindow(parent, id, wxDefaultPosition, wxSize(-1, kProgressHeight), wxFULL_REPAINT_ON_RESIZE)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
    }

    void SetValue(int percent)
    {
        if (percent == value_)
            return;
        value_ = percent;
        Refresh(false);
    }

    bool AcceptsFocus() const override { return false; }

private:
    static constexpr int kProgressHeight = 18;

    void Paint()
    {
        wxAutoBufferedPaintDC dc(this);
        const wxRect all(GetClientSize());
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
        dc.DrawRectangle(all);
        const int filled = (all.width - 4) * value_ / 100;
        if (filled <= 0)
            return;
        const wxColour bar = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
        dc.SetPen(wxPen(bar));
        dc.SetBrush(wxBrush(bar));
        dc.DrawRectangle(wxRect(2, 2, filled, all.height - 4));
    }

    int value_ = 0;
};

}  // namespace

MainWindow::MainWindow(const ProgramImages& images, Events events)
    : wxDialog(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX),
      events_(std::move(events))
{
    width_ = std::max(kMinWidth, images.banner.IsOk() ? images.banner.GetWidth() : 0);
    if (images.icons.GetIconCount() > 0)
        SetIcons(images.icons);

    // In the order of the old template, which is also the Tab order.
    labels_[0] = new wxStaticText(this, Control::DownloadLabel, Strings::DownloadLabel);
    title_ = new wxStaticText(this, Control::ProductName, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxST_NO_AUTORESIZE);
    labels_[1] = new wxStaticText(this, Control::SizeLabel, Strings::SizeLabel);
    size_ = new wxStaticText(this, Control::Size, wxString());
    size_->SetFont(BoldArial(kSizePixels));
    labels_[2] = new wxStaticText(this, Control::TargetLabel, Strings::TargetLabel);
    target_ = new wxTextCtrl(this, Control::Target, wxString());
    browse_ = new wxButton(this, Control::Browse, Strings::BrowseButton);
    status_ = new wxStaticText(this, Control::Status, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE);
    progress_ = new ProgressBar(this, Control::Progress);
    idleOnly_ = new wxCheckBox(this, Control::IdleOnly, Strings::IdleCheckbox);
    mainButton_ = new wxButton(this, Control::MainButton, Strings::StartButton);
    cancelButton_ = new wxButton(this, Control::CancelButton, kCancelLabel);
    mainButton_->SetDefault();

    // The status line has room for two wrapped lines, so that the longest
    // message does not move the controls below it.
    status_->SetMinSize(wxSize(ContentWidth(), status_->GetCharHeight() * kStatusLines));
    SetText(Control::Status, kStatusLabel);

    auto* grid = new wxFlexGridSizer(2, kRowGap, kColumnGap);
    grid->AddGrowableCol(1);
    grid->Add(labels_[0], 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(title_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(labels_[1], 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(size_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(labels_[2], 0, wxALIGN_CENTER_VERTICAL);
    auto* targetRow = new wxBoxSizer(wxHORIZONTAL);
    targetRow->Add(target_, 1, wxALIGN_CENTER_VERTICAL);
    targetRow->Add(browse_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, kRowGap);
    grid->Add(targetRow, 0, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(mainButton_, 0, wxRIGHT, kRowGap);
    buttons->Add(cancelButton_, 0);

    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(grid, 0, wxEXPAND);
    content->AddSpacer(2 * kRowGap);
    content->Add(status_, 0, wxEXPAND);
    content->AddSpacer(kRowGap);
    content->Add(progress_, 0, wxEXPAND);
    content->AddSpacer(2 * kRowGap);
    // A hidden checkbox keeps its room, as it always has.
    content->Add(idleOnly_, 0, wxRESERVE_SPACE_EVEN_IF_HIDDEN);
    content->AddSpacer(2 * kRowGap);
    content->Add(buttons, 0, wxEXPAND);

    auto* top = new wxBoxSizer(wxVERTICAL);
    if (images.banner.IsOk())
        top->Add(new wxStaticBitmap(this, wxID_ANY, images.banner), 0, wxALIGN_CENTER_HORIZONTAL);
    top->Add(content, 1, wxEXPAND | wxALL, kMargin);
    top->SetMinSize(wxSize(width_, -1));
    SetSizer(top);

    Bind(wxEVT_BUTTON, &MainWindow::OnButton, this);
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        if (events_.command)
            events_.command(Control::IdleOnly);
    }, Control::IdleOnly);
    target_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (events_.targetEdited)
            events_.targetEdited();
    });
    Bind(wxEVT_CHAR_HOOK, &MainWindow::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::OnClose, this);
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown() || shownOnce_)
            return;
        shownOnce_ = true;
        if (events_.firstShown)
            events_.firstShown();
    });
}

wxWindow* MainWindow::Item(int id) const
{
    switch (id) {
    case Control::MainButton:
        return mainButton_;
    case Control::CancelButton:
        return cancelButton_;
    case Control::Progress:
        return progress_;
    case Control::Status:
        return status_;
    case Control::ProductName:
        return title_;
    case Control::Size:
        return size_;
    case Control::Target:
        return target_;
    case Control::Browse:
        return browse_;
    case Control::DownloadLabel:
        return labels_[0];
    case Control::SizeLabel:
        return labels_[1];
    case Control::TargetLabel:
        return labels_[2];
    case Control::IdleOnly:
        return idleOnly_;
    default:
        return nullptr;
    }
}

void MainWindow::SetText(int id, const std::string& text)
{
    const wxString value = FromUtf8(text);
    switch (id) {
    case Control::Target:
        target_->ChangeValue(value);  // no wxEVT_TEXT: this is no edit by the user
        return;
    case Control::ProductName:
    case Control::Size:
        // Names and sizes are shown as they are: an "&" in them is no access key.
        static_cast<wxStaticText*>(Item(id))->SetLabelText(value);
        return;
    case Control::Status:
        statusText_ = text;
        WrapStatus();
        return;
    default:
        break;
    }
    if (wxWindow* item = Item(id)) {
        item->SetLabel(value);
        // Buttons and labels grow with their texts.
        if (id != Control::Progress) {
            item->InvalidateBestSize();
            Layout();
        }
    }
}

std::string MainWindow::Text(int id) const
{
    if (id == Control::Target)
        return target_->GetValue().utf8_string();
    if (id == Control::Status)
        return statusText_;
    const wxWindow* item = Item(id);
    return item ? item->GetLabel().utf8_string() : std::string();
}

void MainWindow::SetReadOnly(int id, bool readOnly)
{
    if (id == Control::Target)
        target_->SetEditable(!readOnly);
}

void MainWindow::SetChecked(int id, bool checked)
{
    if (id == Control::IdleOnly)
        idleOnly_->SetValue(checked);  // no wxEVT_CHECKBOX for a change made by the program
}

bool MainWindow::IsChecked(int id) const { return id == Control::IdleOnly && idleOnly_->GetValue(); }

void MainWindow::SetProgress(int percent)
{
    static_cast<ProgressBar*>(progress_)->SetValue(std::clamp(percent, 0, 100));
}

int MainWindow::ContentWidth() const { return width_ - 2 * kMargin; }

int MainWindow::TitleWidth() const
{
    int labelWidth = 0;
    for (const wxStaticText* label : labels_)
        labelWidth = std::max(labelWidth, label->GetBestSize().GetWidth());
    return ContentWidth() - labelWidth - kColumnGap;
}

void MainWindow::FitTitle(const std::string& productName)
{
    const wxString name = FromUtf8(productName);
    const int width = TitleWidth();
    for (int pixels = kTitleMaxPixels; pixels >= 1; --pixels) {
        const wxFont font = BoldArial(pixels);
        int textWidth = 0, textHeight = 0;
        title_->GetTextExtent(name, &textWidth, &textHeight, nullptr, nullptr, &font);
        // Pango measures nothing at all at the smallest sizes: no fit.
        const bool measured = name.empty() || (textWidth > 0 && textHeight > 0);
        if (measured && textWidth <= width) {
            title_->SetFont(font);
            title_->SetMinSize(wxSize(textWidth, textHeight));
            title_->SetSize(wxSize(textWidth, textHeight));
            Layout();
            return;
        }
    }
    // Not even the smallest size fits: the system font, cut at the title's width.
    title_->SetFont(GetFont());
    title_->SetMinSize(wxSize(width, title_->GetCharHeight()));
    Layout();
}

void MainWindow::WrapStatus()
{
    status_->SetLabelText(FromUtf8(statusText_));
    status_->Wrap(ContentWidth());
}

void MainWindow::FinishLayout()
{
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

void MainWindow::OnButton(wxCommandEvent& event)
{
    const int id = event.GetId();
    if ((id == Control::MainButton || id == Control::CancelButton || id == Control::Browse) && events_.command)
        events_.command(id);
}

// Escape is the Cancel button, as long as a person could press it.
void MainWindow::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_ESCAPE) {
        event.Skip();
        return;
    }
    if (cancelButton_->IsEnabled() && cancelButton_->IsShown() && events_.command)
        events_.command(Control::CancelButton);
}

// The close box asks the same question as Cancel; only the logic ends the window.
void MainWindow::OnClose(wxCloseEvent& event)
{
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    event.Veto();
    if (events_.command)
        events_.command(Control::CancelButton);
}

}  // namespace haulmark
