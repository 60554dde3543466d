#pragma once

#include <functional>
#include <string>
#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

namespace haulmark {

struct ProgramImages;

// The main download window: its controls under their numeric ids, laid out
// as the window has always looked. It draws and reports input; what the
// input means is the dialogs' logic's business.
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
    // The largest bold Arial (30 px down to 1 px) in which the name fits the
    // title's width; the system font when none does.
    void FitTitle(const std::string& productName);
    // Sizes and centres the window for its contents, before it is shown.
    void FinishLayout();

private:
    int ContentWidth() const;
    int TitleWidth() const;
    void WrapStatus();
    void OnButton(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);

    Events events_;
    wxStaticText* title_ = nullptr;
    wxStaticText* size_ = nullptr;
    wxStaticText* status_ = nullptr;
    wxStaticText* labels_[3] = {};
    wxTextCtrl* target_ = nullptr;
    wxWindow* progress_ = nullptr;  // a ProgressBar
    wxCheckBox* idleOnly_ = nullptr;
    wxButton* mainButton_ = nullptr;
    wxButton* cancelButton_ = nullptr;
    wxButton* browse_ = nullptr;
    std::string statusText_;
    int width_ = 0;  // the window's width: the banner's, or at least kMinWidth
    bool shownOnce_ = false;
};

}  // namespace haulmark
