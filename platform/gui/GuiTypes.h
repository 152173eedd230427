#pragma once
// Value types of the gui layer: points and rectangles (right and bottom
// exclusive), colours as TColor (red in the low byte; negative values name
// system colours), cursors as TCursor, mouse buttons and shift states, and
// the name tables that form descriptions use for colours and cursors.
// Free of Qt: headers of display/ may use these without pulling Qt in.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kv::platform {

struct TPoint {
    int32_t X = 0, Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int32_t cx = 0, cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

// Left and Top inclusive, Right and Bottom exclusive.
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    // Extents wrap like 32-bit integers (no overflow for any coordinates).
    int32_t Width() const { return static_cast<int32_t>(int64_t{Right} - Left); }
    int32_t Height() const { return static_cast<int32_t>(int64_t{Bottom} - Top); }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
    friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }
inline TRect Bounds(int32_t l, int32_t t, int32_t w, int32_t h) { return TRect{l, t, l + w, t + h}; }
// The common part of two rectangles (the empty rectangle when they do not meet).
TRect IntersectRects(const TRect& a, const TRect& b);

// ---- Colours -------------------------------------------------------------------
// $00BBGGRR for an RGB colour; $800000nn for the system colour of index nn.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080, clNavy = 0x800000,
                 clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                 clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF,
                 clMedGray = 0xA4A0A0, clNone = 0x1FFFFFFF, clDefault = 0x20000000;

constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(index)); }
constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1), clActiveCaption = SystemColor(2),
                 clInactiveCaption = SystemColor(3), clMenu = SystemColor(4), clWindow = SystemColor(5),
                 clWindowFrame = SystemColor(6), clMenuText = SystemColor(7), clWindowText = SystemColor(8),
                 clCaptionText = SystemColor(9), clActiveBorder = SystemColor(10), clInactiveBorder = SystemColor(11),
                 clAppWorkSpace = SystemColor(12), clHighlight = SystemColor(13), clHighlightText = SystemColor(14),
                 clBtnFace = SystemColor(15), clBtnShadow = SystemColor(16), clGrayText = SystemColor(17),
                 clBtnText = SystemColor(18), clInactiveCaptionText = SystemColor(19), clBtnHighlight = SystemColor(20),
                 cl3DDkShadow = SystemColor(21), cl3DLight = SystemColor(22), clInfoText = SystemColor(23),
                 clInfoBk = SystemColor(24), clHotLight = SystemColor(26), clGradientActiveCaption = SystemColor(27),
                 clGradientInactiveCaption = SystemColor(28), clMenuHighlight = SystemColor(29),
                 clMenuBar = SystemColor(30);

// An RGB colour ($00BBGGRR) for any TColor: system colours through one fixed
// table (an unknown index gives black), others unchanged (clNone and
// clDefault included: callers test for them first).
TColor ColorToRGB(TColor color);
inline uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
inline uint8_t GetGValue(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
inline uint8_t GetBValue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
inline TColor RGB(uint8_t r, uint8_t g, uint8_t b) { return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16); }
// The colour's 32-bit pixel value as a 32-bit image stores it (0xAARRGGBB, alpha 255).
uint32_t ColorToPixel(TColor color);
TColor PixelToColor(uint32_t pixel);

// Names of the colour constants ("clBlack", "clBtnFace" ...), for TColor
// properties of form descriptions.
const std::vector<std::pair<std::string, int64_t>>& ColorIdents();

// ---- Cursors -------------------------------------------------------------------------
using TCursor = int16_t;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
                  crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
                  crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19,
                  crHelp = -20, crHandPoint = -21, crSizeAll = -22;
const std::vector<std::pair<std::string, int64_t>>& CursorIdents();

// ---- Layout ----------------------------------------------------------------------------
// Where a form lays out a control or window that it holds.
enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
// The TAlign names as form descriptions store them.
const std::vector<std::string>& AlignNames();

// ---- Input -----------------------------------------------------------------------------
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
using TShiftState = uint8_t;  // set of the flags below
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64;

}  // namespace kv::platform
