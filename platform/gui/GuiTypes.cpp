/*
 * Implements rectangle intersection, the conversions between TColor, system colours and 32-bit
 * pixels, and the tables of colour, cursor and alignment names. System colours resolve through a
 * fixed table of 31 entries and never through the desktop theme. ColorToPixel builds on
 * ColorToRGB, and PixelToColor reverses it, dropping alpha. Each name table is a function-local
 * static, built on first call and returned by reference.
 */
#include "platform/gui/GuiTypes.h"

#include <algorithm>
#include <array>

namespace kv::platform {

TRect IntersectRects(const TRect& a, const TRect& b)
{
    // The larger starts and the smaller ends give the overlap: (0,0,10,10) and (5,5,20,20) give
    // (5,5,10,10). Rectangles that do not meet give Right <= Left or Bottom <= Top.
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    // Every empty result becomes the all-zero TRect, so any two non-meeting pairs give equal
    // results.
    return r.IsEmpty() ? TRect{} : r;
}

namespace {
// The system colours of a fixed light scheme, by index ($00BBGGRR). The
// program must look the same on every desktop, so no theme is consulted.
constexpr std::array<TColor, 31> kSystemColors = {
    0xC8C8C8,  // 0 scroll bar
    0x000000,  // 1 desktop
    0xD1B499,  // 2 active caption
    0xDBCDBF,  // 3 inactive caption
    0xF0F0F0,  // 4 menu
    0xFFFFFF,  // 5 window
    0x646464,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0x000000,  // 9 caption text
    0xB4B4B4,  // 10 active border
    0xFCF7F4,  // 11 inactive border
    0xABABAB,  // 12 application workspace
    0xFF9933,  // 13 highlight
    0xFFFFFF,  // 14 highlighted text
    0xF0F0F0,  // 15 button face
    0xA0A0A0,  // 16 button shadow
    0x6D6D6D,  // 17 grey text
    0x000000,  // 18 button text
    0x000000,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x696969,  // 21 3-D dark shadow
    0xE3E3E3,  // 22 3-D light
    0x000000,  // 23 tooltip text
    0xE1FFFF,  // 24 tooltip background
    0x000000,  // 25 (unused)
    0xCC6600,  // 26 hot-tracked item
    0xEAD1B9,  // 27 active caption gradient
    0xF2E4D7,  // 28 inactive caption gradient
    0xFF9933,  // 29 menu highlight
    0xF0F0F0,  // 30 menu bar
};
}  // namespace

TColor ColorToRGB(TColor color)
{
    // Every non-negative value passes through unchanged, including clNone (0x1FFFFFFF) and
    // clDefault (0x20000000), since both are positive.
    if (color >= 0)
        return color;
    // Only the low byte of a negative value is used as the index, so bits 8 to 30 are ignored:
    // 0x80001205 reads as index 5 (window, white). An index of 31 or more gives black.
    const uint32_t index = static_cast<uint32_t>(color) & 0xFFu;
    return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
}

uint32_t ColorToPixel(TColor color)
{
    const TColor c = ColorToRGB(color);
    // Reorders the $00BBGGRR bytes into 0xAARRGGBB with alpha 255: clRed (0x0000FF) becomes
    // 0xFFFF0000.
    return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

TColor PixelToColor(uint32_t pixel)
{
    // Alpha is discarded. For an RGB colour whose top byte is zero, PixelToColor(ColorToPixel(c))
    // gives c back; a system colour comes back as its table RGB.
    return RGB(static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel));
}

const std::vector<std::pair<std::string, int64_t>>& ColorIdents()
{
    // Covers the sixteen basic colours, four extra named colours, clNone, clDefault and every
    // system colour except index 25, which has no constant. Entries are listed by group, not by
    // value.
    static const std::vector<std::pair<std::string, int64_t>> idents = {
        {"clBlack", clBlack},
        {"clMaroon", clMaroon},
        {"clGreen", clGreen},
        {"clOlive", clOlive},
        {"clNavy", clNavy},
        {"clPurple", clPurple},
        {"clTeal", clTeal},
        {"clGray", clGray},
        {"clSilver", clSilver},
        {"clRed", clRed},
        {"clLime", clLime},
        {"clYellow", clYellow},
        {"clBlue", clBlue},
        {"clFuchsia", clFuchsia},
        {"clAqua", clAqua},
        {"clWhite", clWhite},
        {"clMoneyGreen", clMoneyGreen},
        {"clSkyBlue", clSkyBlue},
        {"clCream", clCream},
        {"clMedGray", clMedGray},
        {"clNone", clNone},
        {"clDefault", clDefault},
        {"clScrollBar", clScrollBar},
        {"clBackground", clBackground},
        {"clActiveCaption", clActiveCaption},
        {"clInactiveCaption", clInactiveCaption},
        {"clMenu", clMenu},
        {"clWindow", clWindow},
        {"clWindowFrame", clWindowFrame},
        {"clMenuText", clMenuText},
        {"clWindowText", clWindowText},
        {"clCaptionText", clCaptionText},
        {"clActiveBorder", clActiveBorder},
        {"clInactiveBorder", clInactiveBorder},
        {"clAppWorkSpace", clAppWorkSpace},
        {"clHighlight", clHighlight},
        {"clHighlightText", clHighlightText},
        {"clBtnFace", clBtnFace},
        {"clBtnShadow", clBtnShadow},
        {"clGrayText", clGrayText},
        {"clBtnText", clBtnText},
        {"clInactiveCaptionText", clInactiveCaptionText},
        {"clBtnHighlight", clBtnHighlight},
        {"cl3DDkShadow", cl3DDkShadow},
        {"cl3DLight", cl3DLight},
        {"clInfoText", clInfoText},
        {"clInfoBk", clInfoBk},
        {"clHotLight", clHotLight},
        {"clGradientActiveCaption", clGradientActiveCaption},
        {"clGradientInactiveCaption", clGradientInactiveCaption},
        {"clMenuHighlight", clMenuHighlight},
        {"clMenuBar", clMenuBar},
    };
    return idents;
}

const std::vector<std::pair<std::string, int64_t>>& CursorIdents()
{
    // No name exists for -5 because no constant has that value.
    static const std::vector<std::pair<std::string, int64_t>> idents = {
        {"crDefault", crDefault},     {"crNone", crNone},           {"crArrow", crArrow},
        {"crCross", crCross},         {"crIBeam", crIBeam},         {"crSizeNESW", crSizeNESW},
        {"crSizeNS", crSizeNS},       {"crSizeNWSE", crSizeNWSE},   {"crSizeWE", crSizeWE},
        {"crUpArrow", crUpArrow},     {"crHourGlass", crHourGlass}, {"crDrag", crDrag},
        {"crNoDrop", crNoDrop},       {"crHSplit", crHSplit},       {"crVSplit", crVSplit},
        {"crMultiDrag", crMultiDrag}, {"crSQLWait", crSQLWait},     {"crNo", crNo},
        {"crAppStart", crAppStart},   {"crHelp", crHelp},           {"crHandPoint", crHandPoint},
        {"crSizeAll", crSizeAll},
    };
    return idents;
}

const std::vector<std::string>& AlignNames()
{
    // Kept in TAlign's declaration order, so alClient (5) sits at index 5.
    static const std::vector<std::string> names{"alNone",  "alTop",    "alBottom", "alLeft",
                                                "alRight", "alClient", "alCustom"};
    return names;
}

}  // namespace kv::platform
