/*
 * Builds the dialog's default push button and, on GTK 3 only, colours its enabled border with the
 * system highlight colour through a CSS rule.
 */
#include "ui/wx/DefaultButton.h"

#include <wx/settings.h>

namespace haulmark {

DefaultButton::DefaultButton(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxButton(parent, id, label)
{
    SetDefault();
#ifdef __WXGTK3__
    // The highlight colour in HTML syntax fills both the border and the inset shadow of the rule
    // below.
    const wxString mark = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT).GetAsString(wxC2S_HTML_SYNTAX);
    // Applies to this button alone, over the theme.
    GTKApplyCssStyle(wxString::Format("button:not(:disabled) { border-color: %s; box-shadow: inset 0 0 0 1px %s; }",
                                      mark, mark)
                         .utf8_str());
#endif
}

}  // namespace haulmark
