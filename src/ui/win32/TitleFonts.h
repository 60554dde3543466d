#pragma once

#include <string>

#include "ui/win32/Win32Api.h"

namespace haulmark::win32 {

// The main window's two bold Arial fonts: the size label's (15 high) and the
// product title's, whose height is the largest from 30 down that lets the
// name fit its label. Both are deleted with this object, after the window
// that uses them.
class TitleFonts {
public:
    static constexpr int kSizeHeight = 15;
    static constexpr int kLargestTitleHeight = 30;

    TitleFonts() = default;
    ~TitleFonts();
    TitleFonts(const TitleFonts&) = delete;
    TitleFonts& operator=(const TitleFonts&) = delete;

    // Gives the size label its font.
    void SetSizeFont(HWND label);
    // Remembers the title label's width in the template, the room every fit
    // has: a second name is measured against it, not against the first fit.
    void RememberTitleRoom(HWND label);
    // Tries heights 30 down to 0 until the name is no wider than the label's
    // room, then sizes the label to the text, keeping its top-left corner.
    // When none fits, the label gets the system font.
    void FitTitle(HWND dialog, HWND label, const std::string& name);

    HFONT TitleFont() const { return title_; }

private:
    HFONT size_ = nullptr;
    HFONT title_ = nullptr;
    int titleRoom_ = 0;  // pixels
};

// CreateFontA with the two fonts' attributes at this height.
HFONT BoldArial(int height);

}  // namespace haulmark::win32
