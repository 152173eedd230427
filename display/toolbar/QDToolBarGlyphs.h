#pragma once
// The toolbars' button pictures: one strip of glyphs drawn from pixel art,
// and their recolouring to a display's colours.
//
// Main thread only.
#include <QImage>

#include "platform/gui/GuiTypes.h"

// The glyph strip: 18 glyphs of 16 × 16 side by side (288 × 16). Each has a
// grey ($808080) outer ring with red corner pixels and a grey pixel inside
// each corner, a black face, a white symbol with silver ($C0C0C0) edge
// pixels; glyphs 16 and 17 also use blue.
const QImage& QDScopeButtonsGlyphStrip();
constexpr int QDGlyphCount = 18;
constexpr int QDButtonImageSize = 16;
constexpr int QDButtonStep = QDButtonImageSize + 1;

// Recolours one glyph image (pixel values as in a 32-bit picture, red in
// bits 16..23): white to AGlyph, grey to ABorder, blue to ABorder when
// AUseBlue (else transparent), silver to the average of glyph and button
// colour, black to AButton, anything else to the mask colour, which is
// answered (as a TColor) for the list's transparency.
kv::platform::TColor QDRecolorGlyph(QImage& AImage, kv::platform::TColor AGlyph, bool AUseBlue,
                                    kv::platform::TColor AButton, kv::platform::TColor ABorder,
                                    kv::platform::TColor ADisplayColor);
