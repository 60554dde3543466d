#include "ui/wx/Fonts.h"

#include <algorithm>
#include <cmath>
#include <wx/window.h>

namespace haulmark {

namespace {

// Beyond these the measurement went wrong, not the desktop.
constexpr double kSmallestScale = 0.5;
constexpr double kLargestScale = 4.0;

// One face at 300 points, which is 400 pixels at 96 dpi, and at an absolute
// 400 pixels (Pango's "px" size): large enough that whole pixels hardly round.
constexpr const char* kPointSized = "Sans Bold 300";
constexpr const char* kPixelSized = "Sans Bold 400px";

int LineHeight(const wxWindow& window, const wxFont& font)
{
    int width = 0, height = 0;
    window.GetTextExtent("Hg", &width, &height, nullptr, nullptr, &font);
    return height;
}

}  // namespace

// GTK draws point sizes at its font resolution, 96 dpi times the text
// scale, and absolute pixel sizes as they are; the same face measured both
// ways gives the scale. (The window's content scale needs no such care: the
// toolkit's pixels are logical ones already.)
double TextScale(const wxWindow& window)
{
    const int points = LineHeight(window, wxFont(wxString(kPointSized)));
    const int pixels = LineHeight(window, wxFont(wxString(kPixelSized)));
    if (points <= 0 || pixels <= 0)
        return 1.0;
    return std::clamp(double(points) / pixels, kSmallestScale, kLargestScale);
}

int ScaledPixels(int pixels, double scale) { return std::max(1, int(std::lround(pixels * scale))); }

wxFont BoldArial(int pixels)
{
    return wxFont(wxFontInfo(wxSize(0, pixels)).Family(wxFONTFAMILY_SWISS).FaceName("Arial").Bold());
}

}  // namespace haulmark
