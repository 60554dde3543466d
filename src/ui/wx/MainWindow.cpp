#include "ui/wx/MainWindow.h"

#include <algorithm>
#include <cmath>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/FrontEnd.h"
#include "app/Strings.h"
#include "ui/wx/DefaultButton.h"
#include "ui/wx/Fonts.h"
#include "ui/wx/ProgramImages.h"
#include "ui/wx/ProgressBar.h"
#include "ui/wx/Utf8.h"

namespace haulmark {

namespace {

// The template, in dialog units: the banner at (7,7) and 334x38 in a window
// 348 wide, the same margin around everything else.
constexpr int kTemplateWidth = 348;
constexpr int kMargin = 7;
constexpr int kBannerWidth = 334;
constexpr int kBannerHeight = 38;
constexpr int kRowGap = 3;
constexpr int kColumnGap = 6;
constexpr int kBrowseGap = 4;
constexpr int kSectionGap = 6;
constexpr int kProgressHeight = 8;

// Font heights in 96-dpi pixels, grown with the text scale.
constexpr int kTitleMaxPixels = 30;
constexpr int kSizePixels = 15;

// The status line's room, in lines of its text.
constexpr int kStatusLines = 2;

// The texts the window opens with, before the logic sets its own.
constexpr const char* kCancelLabel = "&Cancel";
constexpr const char* kStatusLabel = "Time remaining:";

// The banner in its place, its proportions kept.
wxBitmap FittedBanner(const wxBitmap& banner, const wxSize& place)
{
    const double scale =
        std::min(double(place.x) / banner.GetWidth(), double(place.y) / banner.GetHeight());
    const wxSize size(std::max(1, int(std::lround(banner.GetWidth() * scale))),
                      std::max(1, int(std::lround(banner.GetHeight() * scale))));
    if (size == banner.GetSize())
        return banner;
    return wxBitmap(banner.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
}

}  // namespace

MainWindow::MainWindow(const ProgramImages& images, Events events)
    : wxDialog(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX),
      events_(std::move(events)),
      pixelScale_(TextScale(*this))
{
    width_ = DialogUnitsX(kTemplateWidth);
    if (images.icons.GetIconCount() > 0)
        SetIcons(images.icons);
    CreateControls();

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->AddSpacer(DialogUnitsY(kMargin));
    if (wxSizer* banner = BannerRow(images)) {
        top->Add(banner, 0);
        top->AddSpacer(DialogUnitsY(kMargin));
    }
    top->Add(ContentColumn(), 1, wxEXPAND | wxLEFT | wxRIGHT, DialogUnitsX(kMargin));
    top->AddSpacer(DialogUnitsY(kMargin));
    top->SetMinSize(wxSize(width_, -1));
    SetSizer(top);
    BindEvents();
}

int MainWindow::DialogUnitsX(int units) const { return ConvertDialogToPixels(wxSize(units, 0)).x; }

int MainWindow::DialogUnitsY(int units) const { return ConvertDialogToPixels(wxSize(0, units)).y; }

void MainWindow::CreateControls()
{
    // In the order of the template, which is also the Tab order.
    labels_[0] = new wxStaticText(this, Control::DownloadLabel, Strings::DownloadLabel);
    title_ = new wxStaticText(this, Control::ProductName, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxST_NO_AUTORESIZE);
    labels_[1] = new wxStaticText(this, Control::SizeLabel, Strings::SizeLabel);
    size_ = new wxStaticText(this, Control::Size, wxString());
    size_->SetFont(BoldArial(ScaledPixels(kSizePixels, pixelScale_)));
    labels_[2] = new wxStaticText(this, Control::TargetLabel, Strings::TargetLabel);
    target_ = new wxTextCtrl(this, Control::Target, wxString());
    browse_ = new wxButton(this, Control::Browse, Strings::BrowseButton);
    status_ = new wxStaticText(this, Control::Status, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE);
    progress_ = new ProgressBar(this, Control::Progress, DialogUnitsY(kProgressHeight));
    idleOnly_ = new wxCheckBox(this, Control::IdleOnly, Strings::IdleCheckbox);
    mainButton_ = new DefaultButton(this, Control::MainButton, Strings::StartButton);
    cancelButton_ = new wxButton(this, Control::CancelButton, kCancelLabel);

    // The status line has room for two wrapped lines, so that the longest
    // message does not move the controls below it.
    status_->SetMinSize(wxSize(ContentWidth(), status_->GetCharHeight() * kStatusLines));
    SetText(Control::Status, kStatusLabel);
}

// The banner at its place in the template, scaled to it; none without a
// usable picture.
wxSizer* MainWindow::BannerRow(const ProgramImages& images)
{
    if (!images.banner.IsOk())
        return nullptr;
    const wxSize place(DialogUnitsX(kBannerWidth), DialogUnitsY(kBannerHeight));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(DialogUnitsX(kMargin));
    row->Add(new wxStaticBitmap(this, wxID_ANY, FittedBanner(images.banner, place)), 0);
    return row;
}

wxSizer* MainWindow::ContentColumn()
{
    auto* grid = new wxFlexGridSizer(2, DialogUnitsY(kRowGap), DialogUnitsX(kColumnGap));
    grid->AddGrowableCol(1);
    grid->Add(labels_[0], 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(title_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(labels_[1], 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(size_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(labels_[2], 0, wxALIGN_CENTER_VERTICAL);
    auto* targetRow = new wxBoxSizer(wxHORIZONTAL);
    targetRow->Add(target_, 1, wxALIGN_CENTER_VERTICAL);
    targetRow->Add(browse_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, DialogUnitsX(kBrowseGap));
    grid->Add(targetRow, 0, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(mainButton_, 0, wxRIGHT, DialogUnitsX(kBrowseGap));
    buttons->Add(cancelButton_, 0);

    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(grid, 0, wxEXPAND);
    content->AddSpacer(DialogUnitsY(kSectionGap));
    content->Add(status_, 0, wxEXPAND);
    content->AddSpacer(DialogUnitsY(kRowGap));
    content->Add(progress_, 0, wxEXPAND);
    content->AddSpacer(DialogUnitsY(kSectionGap));
    // A hidden checkbox keeps its room, as it always has.
    content->Add(idleOnly_, 0, wxRESERVE_SPACE_EVEN_IF_HIDDEN);
    content->AddSpacer(DialogUnitsY(kSectionGap));
    content->Add(buttons, 0, wxEXPAND);
    return content;
}

void MainWindow::BindEvents()
{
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
        SetTarget(value);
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

// A path longer than the box shows its end, the file's name, as the box
// would after the path was typed.
void MainWindow::SetTarget(const wxString& path)
{
    target_->ChangeValue(path);  // no wxEVT_TEXT: this is no edit by the user
    target_->SetInsertionPointEnd();
    target_->ShowPosition(target_->GetLastPosition());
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

// GTK draws a read-only box as an editable one; it gets the face of the
// buttons and labels around it, as a box that cannot be changed has.
void MainWindow::SetReadOnly(int id, bool readOnly)
{
    if (id != Control::Target)
        return;
    target_->SetEditable(!readOnly);
    target_->SetBackgroundColour(readOnly ? wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE) : wxNullColour);
    target_->Refresh();
}

void MainWindow::SetChecked(int id, bool checked)
{
    if (id == Control::IdleOnly)
        idleOnly_->SetValue(checked);  // no wxEVT_CHECKBOX for a change made by the program
}

bool MainWindow::IsChecked(int id) const { return id == Control::IdleOnly && idleOnly_->GetValue(); }

void MainWindow::SetProgress(int percent) { progress_->SetValue(percent); }

int MainWindow::ContentWidth() const { return width_ - 2 * DialogUnitsX(kMargin); }

int MainWindow::TitleWidth() const
{
    int labelWidth = 0;
    for (const wxStaticText* label : labels_)
        labelWidth = std::max(labelWidth, label->GetBestSize().GetWidth());
    return ContentWidth() - labelWidth - DialogUnitsX(kColumnGap);
}

int MainWindow::TitleMaxPixels() const { return ScaledPixels(kTitleMaxPixels, pixelScale_); }

wxSize MainWindow::TitleExtent(const wxString& name, int pixels) const
{
    const wxFont font = BoldArial(pixels);
    int width = 0, height = 0;
    title_->GetTextExtent(name, &width, &height, nullptr, nullptr, &font);
    return wxSize(width, height);
}

bool MainWindow::TitleFits(const wxString& name, int pixels) const
{
    const wxSize extent = TitleExtent(name, pixels);
    // Pango measures nothing at all at the smallest sizes: no fit.
    const bool measured = name.empty() || (extent.x > 0 && extent.y > 0);
    return measured && extent.x <= TitleWidth();
}

void MainWindow::FitTitle(const std::string& productName)
{
    const wxString name = FromUtf8(productName);
    for (int pixels = TitleMaxPixels(); pixels >= 1; --pixels) {
        if (!TitleFits(name, pixels))
            continue;
        const wxSize extent = TitleExtent(name, pixels);
        titlePixels_ = pixels;
        title_->SetFont(BoldArial(pixels));
        title_->SetMinSize(extent);
        title_->SetSize(extent);
        Layout();
        return;
    }
    // Not even the smallest size fits: the system font, cut at the title's width.
    titlePixels_ = 0;
    title_->SetFont(GetFont());
    title_->SetMinSize(wxSize(TitleWidth(), title_->GetCharHeight()));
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
