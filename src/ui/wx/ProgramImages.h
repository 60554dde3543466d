#pragma once

#include <string>
#include <wx/bitmap.h>
#include <wx/iconbndl.h>

namespace haulmark {

// The pictures the program carries in its own resources (OwnModulePath()):
// the banner, bitmap 5, and the window icon, icon group 1. Either may be
// missing or damaged; then the window goes without it.
struct ProgramImages {
    wxBitmap banner;      // !IsOk() without a usable banner
    wxIconBundle icons;   // empty without a usable icon group
};

ProgramImages LoadProgramImages();

}  // namespace haulmark
