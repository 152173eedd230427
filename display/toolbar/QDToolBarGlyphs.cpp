/*
 * Builds one strip of button glyphs from 12 × 12 character art and recolours a glyph image into a
 * display's colours. BuildGlyphStrip paints each glyph's grey ring, corner pixels, symbol and
 * silver shading into a black 32-bit image. QDScopeButtonsGlyphStrip builds that strip on its
 * first call and hands the same image to every caller. QDRecolorGlyph maps each of the five source
 * colours to a target colour and every other pixel to a mask colour that it picks to differ from
 * all targets. It answers that mask as a TColor so the image list can treat it as transparent.
 */
#include "display/toolbar/QDToolBarGlyphs.h"

#include <QPainter>

#include <algorithm>

#include "platform/gui/GuiTypes.h"

using namespace kv::platform;

// ---- Glyph strip -------------------------------------------------------------------------------

namespace {

// Opaque ARGB values; QDRecolorGlyph compares only the low 24 bits, so the alpha byte plays no
// part in matching.
constexpr QRgb kWhite = 0xFFFFFFFF, kGrey = 0xFF808080, kSilver = 0xFFC0C0C0, kBlack = 0xFF000000, kRed = 0xFFFF0000,
               kBlue = 0xFF0000FF;

// Symbols as 12 × 12 pixel art inside the ring ('#' white, 'b' blue).
const char* const kSymbols[QDGlyphCount][12] = {
    {"............", "............", "............", "..########..", "...######...", "....####....", ".....##.....",
     "............", "............", "............", "............", "............"},  // down
    {"............", "............", "............", ".....##.....", "....####....", "...######...", "..########..",
     "............", "............", "............", "............", "............"},  // up
    {"............", "...#........", "...##.......", "...###......", "...####.....", "...#####....", "...####.....",
     "...###......", "...##.......", "...#........", "............", "............"},  // run
    {"............", "..###..###..", "..###..###..", "..###..###..", "..###..###..", "..###..###..", "..###..###..",
     "..###..###..", "..###..###..", "..###..###..", "............", "............"},  // hold
    {"..####......", ".#....#.....", "#..##..#....", "#.####.#....", "#..##..#....", ".#....#.....", "..####.#....",
     ".......##...", "........##..", ".........##.", "............", "............"},  // zoom in
    {"..####......", ".#....#.....", "#......#....", "#.####.#....", "#......#....", ".#....#.....", "..####.#....",
     ".......##...", "........##..", ".........##.", "............", "............"},  // zoom out
    {"..####......", ".#....#.....", "#.#..#.#....", "#..##..#....", "#.#..#.#....", ".#....#.....", "..####.#....",
     ".......##...", "........##..", ".........##.", "............", "............"},  // zoom off
    {"...######...", "...#....#...", "...#....#...", "############", "#..........#", "#........#.#", "#..........#",
     "############", "..#......#..", "..########..", "............", "............"},  // print
    {"############", "#.#......#.#", "#.#......#.#", "#.########.#", "#..........#", "#..######..#", "#..#....#..#",
     "#..#....#..#", "#..######..#", "############", "............", "............"},  // save
    {"#######.....", "#.....#.....", "#..#######..", "#..#.....#..", "#..#.....#..", "####.....#..", "...#.....#..",
     "...#.....#..", "...#######..", "............", "............", "............"},  // copy
    {"..##........", ".#..#.......", ".#..#.......", "..###.......", "....##......", ".....##.....", "......##....",
     ".......##...", "........###.", ".........#.#", "..........#.", "............"},  // setup
    {"..####......", ".#....#.....", "#..#...#....", "#.####.#....", "#..#...#....", ".#....#.....", "..####.#....",
     ".......##...", "........##..", ".........##.", "............", "............"},  // previous
    {"..####......", ".#....#.....", "#...#..#....", "#.####.#....", "#...#..#....", ".#....#.....", "..####.#....",
     ".......##...", "........##..", ".........##.", "............", "............"},  // next
    {".....##.....", "....####....", ".....##.....", ".#...##...#.", "############", "############", ".#...##...#.",
     ".....##.....", "....####....", ".....##.....", "............", "............"},  // xy zoom
    {"..####......", ".#....#.....", "#......#....", "#......#....", "#......#....", ".#....#.....", "..####.#....",
     ".......##...", "........##..", ".........##.", "............", "............"},  // zoom mode
    {"....#.#.#...", "....#.#.#.#.", "....#.#.#.#.", "..#.#######.", "..#.#######.", "..#########.", "...########.",
     "...#######..", "....######..", "....#####...", "............", "............"},  // pan
    {"............", ".....b......", ".....b......", "..#..b...#..", ".##..b...##.", "############", ".##..b...##.",
     "..#..b...#..", ".....b......", ".....b......", "............", "............"},  // h arrow
    {".....##.....", "....####....", "...######...", ".....##.....", ".bbbb##bbbb.", ".....##.....", ".....##.....",
     ".....##.....", "...######...", "....####....", ".....##.....", "............"},  // v arrow
};

// Glyph g occupies columns g*16 to g*16+15 of a 288 × 16 image.
QImage BuildGlyphStrip()
{
    // RGB32 keeps one 32-bit word per pixel, which is the layout QDRecolorGlyph reads through
    // scanLine.
    QImage strip(QDGlyphCount * QDButtonImageSize, QDButtonImageSize, QImage::Format_RGB32);
    // Black is the face colour, and the silver pass below relies on untouched pixels still being
    // black.
    strip.fill(kBlack);
    for (int g = 0; g < QDGlyphCount; ++g) {
        // For example, glyph 3 starts at column 48.
        const int ox = g * QDButtonImageSize;
        for (int i = 0; i < QDButtonImageSize; ++i) {
            // The outer ring: rows 0 and 15 and columns 0 and 15 of the glyph, all grey.
            strip.setPixel(ox + i, 0, kGrey);
            strip.setPixel(ox + i, 15, kGrey);
            strip.setPixel(ox, i, kGrey);
            strip.setPixel(ox + 15, i, kGrey);
        }
        // Each tuple is an outer corner and the pixel one step diagonally inside it. For example,
        // (15, 0) turns red and (14, 1) turns grey.
        for (const auto& [cx, cy, ix, iy] :
             {std::array{0, 0, 1, 1}, std::array{15, 0, 14, 1}, std::array{0, 15, 1, 14}, std::array{15, 15, 14, 14}}) {
            strip.setPixel(ox + cx, cy, kRed);
            strip.setPixel(ox + ix, iy, kGrey);
        }
        // The symbol is inset by two pixels, so its 12 columns land on x 2..13. This leaves column
        // and row 14 free for the silver edge.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                // Any other character, '.' included, leaves the pixel black.
                const char c = kSymbols[g][y][x];
                if (c == '#')
                    strip.setPixel(ox + 2 + x, 2 + y, kWhite);
                else if (c == 'b')
                    strip.setPixel(ox + 2 + x, 2 + y, kBlue);
            }
        // Silver edge below and to the right of the symbol.
        for (int y = 2; y < 14; ++y)
            for (int x = 2; x < 14; ++x)
                if (strip.pixel(ox + x, y) == kWhite && strip.pixel(ox + x + 1, y + 1) == kBlack)
                    strip.setPixel(ox + x + 1, y + 1, kSilver);
    }
    // The strip is returned by value; QDScopeButtonsGlyphStrip keeps the one lasting copy.
    return strip;
}

// TColor ($BBGGRR) and the picture's value ($RRGGBB) differ by the order of red and blue.
std::uint32_t SwapRB(std::uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
// The value is masked to 24 bits before the swap. For example, TColor $0000FF becomes pixel value
// $FF0000.
std::uint32_t ToPixelValue(TColor c) { return SwapRB(static_cast<std::uint32_t>(ColorToRGB(c)) & 0xFFFFFF); }

}  // namespace

// The strip is built only on the first call; every later call returns the same image.
const QImage& QDScopeButtonsGlyphStrip()
{
    static const QImage strip = BuildGlyphStrip();
    return strip;
}

// Works in place on every pixel of AImage, whatever its size, so one call can recolour a single
// glyph or a whole strip.
TColor QDRecolorGlyph(QImage& AImage, TColor AGlyph, bool AUseBlue, TColor AButton, TColor ABorder,
                      TColor ADisplayColor)
{
    // The colours are converted once into pixel order ($RRGGBB), so the switch below compares like
    // with like.
    const std::uint32_t g = ToPixelValue(AGlyph), b = ToPixelValue(AButton), r = ToPixelValue(ABorder),
                        d = ToPixelValue(ADisplayColor);
    // The shading colour is the average of glyph and button colour, taken per channel. For
    // example, glyph $FFFF00 on button $000000 gives $7F7F00.
    std::uint32_t m = 0;
    for (int shift = 0; shift < 24; shift += 8)
        m |= ((((g >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    // The mask starts at $FFFFFE and steps up while it equals any colour the picture can hold.
    // ADisplayColor takes part only here, so the transparent colour never matches the display
    // colour either.
    std::uint32_t mask = 0xFFFFFE;
    while (mask == g || mask == r || mask == d || mask == m || mask == b)
        ++mask;
    // Each row is read as 32-bit words, so the image must be in a 32-bit format such as the
    // strip's RGB32.
    for (int y = 0; y < AImage.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(AImage.scanLine(y));
        for (int x = 0; x < AImage.width(); ++x) {
            std::uint32_t out;
            // The alpha byte is ignored when matching.
            switch (row[x] & 0xFFFFFF) {
                case 0xFFFFFF: out = g; break;
                case 0x808080: out = r; break;
                // In the shown strip only glyphs 16 and 17 contain blue. Without AUseBlue that
                // blue turns into the mask colour and so vanishes from the button.
                case 0x0000FF: out = AUseBlue ? r : mask; break;
                case 0xC0C0C0: out = m; break;
                case 0x000000: out = b; break;
                // This includes the red corner pixels, which therefore become transparent and
                // round off the button's corners.
                default: out = mask; break;
            }
            // Every output pixel is written fully opaque; transparency rests on the mask colour
            // alone.
            row[x] = 0xFF000000u | out;
        }
    }
    // Swapped back into TColor order ($BBGGRR) for the image list.
    return static_cast<TColor>(SwapRB(mask));
}
