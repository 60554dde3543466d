#pragma once

#include <wx/font.h>

class wxWindow;

namespace haulmark {

// The user's text scale: 1 at 96 dpi, 1.5 when the desktop (or
// GDK_DPI_SCALE) makes text half as large again. Sizes the window gives in
// pixels were drawn for 96 dpi and grow by this much.
double TextScale(const wxWindow& window);

// A height in 96-dpi pixels at the text scale; at least 1.
int ScaledPixels(int pixels, double scale);

// The bold Arial whose line is at most this many pixels high: the title's and
// the size's font. The toolkit builds it from a whole point size.
wxFont BoldArial(int pixels);

}  // namespace haulmark
