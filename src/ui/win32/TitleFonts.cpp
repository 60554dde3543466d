/*
 * Creates the main window's bold Arial fonts and owns them until the object is destroyed. The size
 * font is made once, on first use. FitTitle measures the name against titleRoom_, so
 * RememberTitleRoom has to run first. Until then the room is 0. Each fit swaps in a new title font
 * and deletes the one before it.
 */
#include "ui/win32/TitleFonts.h"

namespace haulmark::win32 {

namespace {

// The text's extent in font, measured on the dialog's client DC.
SIZE TextExtent(HWND dialog, HFONT font, const std::string& text)
{
    SIZE extent{0, 0};
    HDC dc = GetDC(dialog);
    // Without a DC the extent stays 0 by 0, and FitTitle then takes the first font it tries.
    if (!dc)
        return extent;
    HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32A(dc, text.data(), int(text.size()), &extent);
    // The old font goes back into the DC before the DC is released, so the measured font is no
    // longer selected and can be deleted.
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    return extent;
}

}  // namespace

HFONT BoldArial(int height)
{
    return CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Arial");
}

TitleFonts::~TitleFonts()
{
    if (size_)
        DeleteObject(size_);
    if (title_)
        DeleteObject(title_);
}

void TitleFonts::SetSizeFont(HWND label)
{
    if (!size_)
        size_ = BoldArial(kSizeHeight);
    SendMessageA(label, WM_SETFONT, WPARAM(size_), TRUE);
}

void TitleFonts::RememberTitleRoom(HWND label)
{
    RECT rect{};
    if (GetWindowRect(label, &rect))
        titleRoom_ = rect.right - rect.left;
}

void TitleFonts::FitTitle(HWND dialog, HWND label, const std::string& name)
{
    RECT rect{};
    if (!label || !GetWindowRect(label, &rect))
        return;
    POINT topLeft{rect.left, rect.top};
    // SetWindowPos places a child in its dialog's client coordinates, while GetWindowRect gives
    // screen coordinates.
    ScreenToClient(dialog, &topLeft);
    HFONT fitted = nullptr;
    for (int height = kLargestTitleHeight; height >= 0 && !fitted; --height) {
        HFONT font = BoldArial(height);
        if (!font)
            continue;
        const SIZE extent = TextExtent(dialog, font, name);
        if (extent.cx <= titleRoom_) {
            SetWindowPos(label, nullptr, topLeft.x, topLeft.y, extent.cx, extent.cy, SWP_NOZORDER | SWP_NOACTIVATE);
            fitted = font;
        } else {
            // Each font that is too wide is deleted at once; only the one that fits is kept.
            DeleteObject(font);
        }
    }
    // The label lets go of the old font before it is deleted.
    SendMessageA(label, WM_SETFONT, WPARAM(fitted), TRUE);
    if (title_)
        DeleteObject(title_);
    // When no height fits, fitted is null and the title font becomes null too.
    title_ = fitted;
}

}  // namespace haulmark::win32
