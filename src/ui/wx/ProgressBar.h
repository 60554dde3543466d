#pragma once

#include <wx/window.h>

namespace haulmark {

// The progress bar (0 to 100), drawn here: the theme's own is a line a few
// pixels high.
class ProgressBar : public wxWindow {
public:
    ProgressBar(wxWindow* parent, int id, int height);

    void SetValue(int percent);
    bool AcceptsFocus() const override { return false; }

private:
    void Paint();

    int value_ = 0;
};

}  // namespace haulmark
