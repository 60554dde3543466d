#pragma once

#include <wx/button.h>

namespace haulmark {

// A dialog's default push button: Enter anywhere in the dialog presses it,
// and, as GTK's themes draw it like any other, its border carries the
// selection colour while it is enabled.
class DefaultButton : public wxButton {
public:
    DefaultButton(wxWindow* parent, wxWindowID id, const wxString& label);
};

}  // namespace haulmark
