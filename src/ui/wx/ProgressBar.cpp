/*
 * Draws a 0 to 100 bar itself through a buffered paint: a frame in the button-shadow colour filled
 * with the window colour, then a highlight-coloured fill inset by 2 px. SetValue clamps the value
 * and repaints only when it changes.
 */
#include "ui/wx/ProgressBar.h"

#include <algorithm>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

namespace haulmark {

ProgressBar::ProgressBar(wxWindow* parent, int id, int height)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(-1, height), wxFULL_REPAINT_ON_RESIZE)
{
    // wxAutoBufferedPaintDC needs this style; Paint clears the whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
}

void ProgressBar::SetValue(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == value_)
        return;
    value_ = percent;
    Refresh(false);
}

void ProgressBar::Paint()
{
    wxAutoBufferedPaintDC dc(this);
    const wxRect all(GetClientSize());
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.DrawRectangle(all);
    // The fill spans the inner width, 2 px in from each side: at 204 px wide and 50, (204 - 4) *
    // 50 / 100 = 100 px from x = 2; at 0 only the frame is drawn.
    const int filled = (all.width - 4) * value_ / 100;
    if (filled <= 0)
        return;
    const wxColour bar = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    dc.SetPen(wxPen(bar));
    dc.SetBrush(wxBrush(bar));
    dc.DrawRectangle(wxRect(2, 2, filled, all.height - 4));
}

}  // namespace haulmark
