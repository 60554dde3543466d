#pragma once

#include <functional>
#include <string>
#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxSizer;
class wxStaticText;
class wxTextCtrl;

namespace haulmark {

class ProgressBar;
struct ProgramImages;

// The main download window: its controls under their numeric ids, laid out
// in dialog units of the window's font as its template places them. It draws
// and reports input; what the input means is the dialogs' logic's business.
class MainWindow : public wxDialog {
public:
    struct Events {
        std::function<void(int id)> command;        // a button or the checkbox
        std::function<void()> targetEdited;         // the user changed the target box
        std::function<void()> firstShown;           // once, when the window is up
    };

    MainWindow(const ProgramImages& images, Events events);

    // The controls by id (Control::...); null for an unknown id.
    wxWindow* Item(int id) const;
    void SetText(int id, const std::string& text);
    std::string Text(int id) const;
    void SetReadOnly(int id, bool readOnly);
    void SetChecked(int id, bool checked);
    bool IsChecked(int id) const;
    void SetProgress(int percent);
    // The largest bold Arial from TitleMaxPixels() down to 1 px in which the
    // name fits the title's width; the system font when none does.
    void FitTitle(const std::string& productName);
    // Sizes and centres the window for its contents, before it is shown.
    void FinishLayout();

    // The title's fitting, as FitTitle measures it: the height it starts
    // from (30 px at the text scale), whether the name fits at a height, and
    // the height it chose (0 for the system font).
    int TitleMaxPixels() const;
    bool TitleFits(const wxString& name, int pixels) const;
    int TitlePixels() const { return titlePixels_; }
    // The user's text scale the window's pixel sizes follow (1 at 96 dpi).
    double PixelScale() const { return pixelScale_; }

private:
    int DialogUnitsX(int units) const;
    int DialogUnitsY(int units) const;
    void CreateControls();
    wxSizer* BannerRow(const ProgramImages& images);
    wxSizer* ContentColumn();
    void BindEvents();
    int ContentWidth() const;
    int TitleWidth() const;
    wxSize TitleExtent(const wxString& name, int pixels) const;
    void SetTarget(const wxString& path);
    void WrapStatus();
    void OnButton(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);

    Events events_;
    double pixelScale_ = 1.0;
    wxStaticText* title_ = nullptr;
    wxStaticText* size_ = nullptr;
    wxStaticText* status_ = nullptr;
    wxStaticText* labels_[3] = {};
    wxTextCtrl* target_ = nullptr;
    ProgressBar* progress_ = nullptr;
    wxCheckBox* idleOnly_ = nullptr;
    wxButton* mainButton_ = nullptr;
    wxButton* cancelButton_ = nullptr;
    wxButton* browse_ = nullptr;
    std::string statusText_;
    int width_ = 0;  // the window's width: the template's, in pixels
    int titlePixels_ = 0;
    bool shownOnce_ = false;
};

}  // namespace haulmark
