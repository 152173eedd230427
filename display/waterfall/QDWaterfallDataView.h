#pragma once
// The waterfall's data view: brings the picture up to date with the row
// store and stretches the visible part of it, smoothed, onto its rectangle;
// answers the value under a point for the hover label.
//
// What the axes and the level view decide (the geometry, the visible
// windows, the level range and colours) comes from the control through
// TQDWaterfallViewSource.
//
// Threads: main thread only (paint, hover); the store's rows may arrive on
// any thread meanwhile.
#include <functional>

#include "display/scope/QDScope.h"
#include "display/waterfall/QDWaterfallPicture.h"

struct TQDWaterfallViewSource {
    std::function<TQDWaterfallGeometry()> Geometry;
    std::function<TQDWaterfallWindows()> Windows;
    std::function<TQDWaterfallLevels()> Levels;
    TQDWaterfallColorFunc Color;
    // What Color maps by (the level view's GetPalette), for a colour table;
    // empty, or false from it: every level through Color.
    std::function<bool(TQDLevelPalette& APalette)> Palette;
    // The picture moved by AShift rows (the relative markers follow) or the
    // level view should redraw its read-out; may be empty.
    std::function<void(int32_t AShift)> Scrolled;
    std::function<void()> LevelsScrolled;
};

class TQDWaterfallDataView : public TQDDisplayView {
public:
    TQDWaterfallDataView(TQDDataDisplay* ADisplay, TQDWaterfallBuffers& AStore, TQDWaterfallViewSource ASource);

    kv::platform::TSize GetDefaultRect() override { return {-1, -1}; }
    std::uint8_t GetAlign() const override { return QDDataViewAlign; }

    // Paint: nothing while the store is empty or the picture cannot be had.
    // True when the picture was drawn over the whole view.
    bool DirectDraw(kv::platform::TCanvas& ACanvas);
    // The value at a point of the control (pixels): kQDWaterfallNoValue with
    // no picture or outside the windows; the level minimum past the last row.
    double GetIntValueAt(int X, int Y) override;
    double GetIntValueAt(int X, int Y, bool& AFound);
    // The same at a point relative to the view's top-left corner.
    double GetValueAt(int X, int Y) { return GetIntValueAt(X + GetDrawRect().Left, Y + GetDrawRect().Top); }
    // The same at a history row and a bin: kQDWaterfallNoValue with no
    // picture or outside the windows; the level minimum past the last row.
    double GetValueAtIndex(int64_t ARow, int64_t ABin);
    double GetMinValue() override;
    double GetMaxValue() override;

    // A clear of the store: the next draw starts from an empty picture.
    void ResetFill() { FPicture.ResetFill(); }
    // A change of the looks or of the orientation: the next draw colours
    // every row again.
    void RecolourAll() { FPicture.RecolourAll(); }
    const TQDWaterfallPicture& Picture() const { return FPicture; }

    bool FMouseAfterLastBuffer = false;
    double FCurrentMouseValue = 0.0;

private:
    TQDWaterfallBuffers& FStore;
    TQDWaterfallViewSource FSource;
    TQDWaterfallPicture FPicture;
    TQDLevelPalette FPalette;  // read afresh before each update
};
