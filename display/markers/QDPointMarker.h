#pragma once
// One point marker, drawn with the canvas' current pen and brush.
//
// Main thread only (it paints).
#include "framework/components/QDFilterTypes.h"

namespace kv::platform {
class TCanvas;
}

// The marker AShape at (AX, AY) (or (AY, AX) when ASwapXY) in the box of
// half size ASize + AGrow, right and bottom exclusive. With the axes
// swapped the triangles turn a quarter and the horizontal and vertical
// lines exchange. A shape value outside the enumeration draws nothing.
void DrawPointMarker(kv::platform::TCanvas& ACanvas, int AX, int AY, bool ASwapXY, int AGrow, int ASize,
                     TQDDisplayMarkerShape AShape);
