#include "ui/wx/SaveAsChooser.h"

#include <algorithm>
#include <limits>
#include <wx/display.h>
#include <wx/filedlg.h>

#include "app/TargetSelection.h"
#include "platform/FileSystem.h"
#include "ui/ScreenLines.h"
#include "ui/wx/Dialogs.h"
#include "ui/wx/Utf8.h"

namespace haulmark {

namespace {

// The size the chooser asks for, in dialog units; less when the display's
// client area is smaller.
constexpr int kPreferredWidth = 550;
constexpr int kPreferredHeight = 380;

// GTK sizes its chooser for itself (1096x822 pixels with a 10-point font,
// more with a larger text scale or a size it remembers) and wxWidgets leaves
// that size alone: once the chooser is up, it is given a size and place
// within the client area of the display it is on.
class FittingFileDialog : public wxFileDialog {
public:
    using wxFileDialog::wxFileDialog;

    int ShowFitted(wxWindow* over)
    {
        CallAfter([this, over] { FitWithin(over); });
        return ShowModal();
    }

private:
    void FitWithin(wxWindow* over)
    {
        const wxRect area = (over ? wxDisplay(over) : wxDisplay()).GetClientArea();
        const wxSize preferred = ConvertDialogToPixels(wxSize(kPreferredWidth, kPreferredHeight));
        const wxSize size(std::min(preferred.x, area.width), std::min(preferred.y, area.height));
        // Centred over the window it belongs to, moved into the area.
        const wxRect centre = over ? over->GetScreenRect() : area;
        const int x = std::clamp(centre.x + (centre.width - size.x) / 2, area.x, area.GetRight() + 1 - size.x);
        const int y = std::clamp(centre.y + (centre.height - size.y) / 2, area.y, area.GetBottom() + 1 - size.y);
        // The top-level window's own sizing, as wxFileDialog's ignores every
        // size; wx takes the chooser to be where it was made and moves it
        // only to a place it does not think it at already.
        m_x = m_y = std::numeric_limits<int>::min();
        wxDialog::DoSetSize(x, y, size.x, size.y, wxSIZE_ALLOW_MINUS_ONE);
    }
};

}  // namespace

bool ShowSaveAs(wxWindow* parent, const SaveAsOptions& options, std::string& path)
{
    const std::string folder = FolderPartOf(options.initialPath);
    const std::string name = FileNameOf(options.initialPath);
    wxString wildcard = "*";
    if (!options.filterPattern.empty())
        wildcard = FromUtf8((options.filterName.empty() ? options.filterPattern : options.filterName) + "|" +
                            options.filterPattern);
    for (;;) {
        FittingFileDialog chooser(parent, kSaveAsCaption, FromUtf8(folder), FromUtf8(name), wildcard,
                                  wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (chooser.ShowFitted(parent) != wxID_OK)
            return false;
        std::string chosen = chooser.GetPath().utf8_string();
        if (chosen.empty())
            return false;
        // A name without an extension gets the default one; the chooser
        // asked about the name as typed, so the completed one is asked here.
        if (AddDefaultExtension(chosen, options.defaultExtension) && ExistsAsFile(chosen) &&
            ShowMessageBox(parent, ReplaceQuestion(chosen), kSaveAsCaption, kReplaceQuestionType) != Answer::Yes)
            continue;
        path = chosen;
        return true;
    }
}

}  // namespace haulmark
