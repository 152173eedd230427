#pragma once
// The waterfall's picture: one 32-bit pixel (blue, green, red, 0) per bin
// and history row, bottom-up (line 0 is the bottom line on screen), lines
// of Stride pixels (the width rounded up to 4). It persists between paints:
// new rows move the old pixels by the rows that scrolled out and only the
// new rows are coloured; a change of the level range, of the scale mode, of
// the size or a forced redraw recolours it all. The picture lies inside a
// larger block and a scroll moves where it starts, the pixels staying where
// they are; only when the start reaches an end of the block are they moved
// back, so most scrolls copy nothing.
//
// Geometry (w = Samples, n = length of the oldest history row):
//   horizontal: w × n, row i in column i (Reversed: w-1-i), bin k in line k
//   vertical:   n × w, bin k in column k, row i in line w-1-i (Reversed: i)
//
// Threads: main thread only. Update holds the store's Section() while it
// reads the rows; the pixels are the picture's own and read without it.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/PrimitiveCore.h"
#include "display/levels/QDLevelColors.h"
#include "display/waterfall/QDWaterfallBuffers.h"

struct TQDWaterfallGeometry {
    int32_t Samples = 512;
    bool Vertical = false;
    bool Reversed = false;
};

struct TQDWaterfallLevels {
    double Min = 0.0;
    double Max = 0.0;
    bool Logarithmic = false;  // values and range through SymLog10
};

// The level colour of AValue (0 .. ARange) as a picture pixel (blue in the
// low byte): the level view's ValueToColorGBR.
using TQDWaterfallColorFunc = std::function<uint32_t(double ARange, double AValue)>;

// The visible windows of the axes, in rows and bins (inclusive ends as the
// axes give them).
struct TQDWaterfallWindows {
    int32_t FirstRow = 0;
    int32_t LastRow = 0;
    int32_t FirstBin = 0;
    int32_t LastBin = 0;
};

// The part of the picture the windows show, counted from the picture's
// top-left corner as shown (its last line in memory is the top line).
struct TQDPictureRect {
    int32_t X, Y, Width, Height;
};
TQDPictureRect QDWaterfallSourceRect(const TQDWaterfallGeometry& AGeometry, int32_t ARowLength,
                                     const TQDWaterfallWindows& AWindows);

inline constexpr double kQDWaterfallNoValue = -100000.0;

// The value under a point of the data view: ARowOffset/ARowExtent along the
// row axis (from the left when horizontal, from the top when vertical),
// ABinOffset/ABinExtent along the bin axis (from the bottom when
// horizontal, from the left when vertical). kQDWaterfallNoValue outside the
// windows or a view of zero extent; past the last row: ALevelMin with
// AAfterLast set and AFound False. Takes the store's Section().
double QDWaterfallValueAt(TQDWaterfallBuffers& AStore, const TQDWaterfallGeometry& AGeometry,
                          const TQDWaterfallWindows& AWindows, int32_t ARowOffset, int32_t ARowExtent,
                          int32_t ABinOffset, int32_t ABinExtent, double ALevelMin, bool& AFound, bool& AAfterLast);
// The same lookup at a history row and a bin.
double QDWaterfallValueAtIndex(TQDWaterfallBuffers& AStore, const TQDWaterfallWindows& AWindows, int64_t ARow,
                               int64_t ABin, double ALevelMin, bool& AFound, bool& AAfterLast);

class TQDWaterfallPicture {
public:
    // Brings the picture up to date with the store's rows. Levels take the
    // colours of APalette through a colour table when it is given (the same
    // pixels, prepared once per palette and range), else AColor's one by one.
    // AFillPixel colours the part that holds no row. AShift receives the rows that scrolled out
    // since the last Update (the relative markers follow), also when a new
    // level range recoloured the picture as a whole; 0 after a clear, a
    // replaced row or a rebuild. False when there is nothing to show:
    // no row, or no memory for the picture, or a line longer than the
    // platform can describe (over 2^31 - 1 bytes): the old picture, if any,
    // is left untouched and not shown.
    bool Update(TQDWaterfallBuffers& AStore, const TQDWaterfallGeometry& AGeometry, const TQDWaterfallLevels& ALevels,
                const TQDWaterfallColorFunc& AColor, uint32_t AFillPixel, int32_t& AShift,
                const TQDLevelPalette* APalette = nullptr);

    const uint32_t* Pixels() const { return FPixels ? Start() : nullptr; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    int32_t Stride() const { return FStride; }          // in pixels
    int64_t BufferSize() const { return FBufferSize; }  // in bytes
    // Forgets the rows the picture held (after a clear): the next Update
    // counts the rows that scrolled out from the new rows alone.
    void ResetFill() { FOldBufferFill = 0; }
    // The next Update colours every row again (the looks or the orientation
    // changed); rows that scrolled meanwhile are still reported.
    void RecolourAll() { FRecolour = true; }

    static int64_t StrideFor(int32_t AWidth) { return (int64_t{AWidth} + 3) & ~int64_t{3}; }

private:
    // AForced: the store asked for it (a clear, a replaced row, fewer rows).
    bool NeedsFullRedraw(TQDWaterfallBuffers& AStore, const TQDWaterfallLevels& ALevels, bool& AForced);
    void RenderRows(const TQDRealBufferRows& ARows, int32_t AFirstRow, const TQDWaterfallGeometry& AGeometry,
                    const TQDWaterfallLevels& ALevels, const TQDWaterfallColorFunc& AColor,
                    const TQDLevelPalette* APalette, uint32_t AFillPixel);
    void FillEmpty(int32_t ARowCount, const TQDWaterfallGeometry& AGeometry, uint32_t AFillPixel);
    void FillRect(int32_t AX, int32_t AY, int32_t AWidth, int32_t AHeight, uint32_t APixel);
    // Moves the picture by AStep bytes towards the block's start (or its
    // end), as one flat move over the picture would: the bytes that come in
    // are left as they were, for the new rows to overwrite.
    void Scroll(int64_t AStep, bool ATowardsStart);
    uint32_t* Start() const { return reinterpret_cast<uint32_t*>(FPixels->As<uint8_t>() + FStart); }

    std::unique_ptr<kv::primitives::AlignedBlock> FPixels;
    // The picture's first byte in the block, and the bytes of the block
    // beyond the picture's size.
    int64_t FStart = 0;
    int64_t FSlack = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FStride = 0;
    int64_t FBufferSize = 0;
    int32_t FOldBufferFill = 0;
    // The rows from FEmptyFrom on are known to hold FEmptyPixel in the
    // layout FEmptyGeometry (INT32_MAX: nothing known), so an update that
    // only adds rows leaves the empty part alone.
    int32_t FEmptyFrom = INT32_MAX;
    uint32_t FEmptyPixel = 0;
    TQDWaterfallGeometry FEmptyGeometry{};
    bool FRecolour = false;
    // The last palette given over the last level range rendered: prepared
    // again whenever either differs, so a new colour never meets an old table.
    TQDLevelColorTable FColors;
};
