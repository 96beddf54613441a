// Dialog units to pixels, as the original platform converts them.
//
// The base units come from the dialog's font: baseX = (width of the 52 letters
// "A".."Z" "a".."z" / 26 + 1) / 2, baseY = the font's height (ascent + descent);
// x_px = MulDiv(x, baseX, 4), y_px = MulDiv(y, baseY, 8). The font is the
// template's face at its point size on a 96 dpi screen (9 points = 12 pixels),
// or, where that face is not installed, an installed Simplified Chinese font
// (a Song face first: "AR PL UMing CN" stands in for "宋体" with its metrics).
// Fonts need the window system: before the application object exists the face
// is taken as given and the base units are 0.
#pragma once

#include <string>

#include "platform/core/wnd.h"
#include "platform/ui/resources.h"

namespace platform {

struct BaseUnits {
    int x;
    int y;
};

// The face used for `requested` (the same, or the installed fallback).
std::string ResolveDialogFontFace(const std::string& requested);
BaseUnits DialogBaseUnits(const std::string& fontFace, int pointSize);
BaseUnits DialogBaseUnits(const DialogTemplate& dialog);
// The rectangle (x, y, cx, cy in dialog units) in pixels.
RECT DialogUnitsToPixels(BaseUnits units, int x, int y, int cx, int cy);

}  // namespace platform
