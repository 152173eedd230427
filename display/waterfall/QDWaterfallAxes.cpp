/*
 * Maps the waterfall's tick values onto row positions (X axis, one per history row) and bin
 * positions (Y axis, one per value in a row), and keeps each axis's zoom window. The X axis takes
 * its tick range from two axis-value objects, either automatic or manual, and passes its Samples
 * count on to the row store. The Y axis takes its range from its ticks mode: manual ticks, the
 * waterfall's maximum frequency, or the bin count. Zoom requests build a callback with SetWindowTo
 * or ZoomWindowBy and hand it to ChangeZoomWindow. FirstRow/LastRow and FirstBin/LastBin round the
 * zoomed window to whole indexes.
 */
#include "display/waterfall/QDWaterfall.h"

#include <algorithm>
#include <cmath>

#include "display/axes/QDAxisScale.h"
#include "display/common/QDComponentCollection.h"
#include "display/waterfall/QDWaterfallForms.h"
#include "platform/FormDescription.h"
#include "platform/Reflection.h"
#include "platform/gui/Canvas.h"

using namespace kv::platform;

namespace {

// Read from a form, written only inside another entry.
PropOptions NotStored()
{
    // Only Stored is changed; every other option keeps its default.
    PropOptions o;
    o.Stored = false;
    return o;
}

// Position = count × (value − tick minimum) / tick width + data minimum.
double TickToPosition(TQDDisplayAxis& AAxis, double AValue, double ACount)
{
    // A zero-width tick range gives 0 instead of a division by zero. Example: ticks 0..1024, count
    // 512, data minimum 0, value 256 gives 512 × 256 / 1024 + 0 = 128.
    const double width = AAxis.TickMax() - AAxis.TickMin();
    if (width == 0.0)
        return 0.0;
    return ACount * (AValue - AAxis.TickMin()) / width + AAxis.DataMin();
}

// AValue rounded and kept within 0 .. AMax; an undefined window end (NaN,
// from a zoom to NaN or a range beyond the doubles) gives AUndefined.
int32_t RoundedWithin(double AValue, int32_t AMax, int32_t AUndefined)
{
    // NaN is handled before the clamps, because std::clamp passes NaN through and casting NaN to
    // an integer is undefined.
    if (std::isnan(AValue))
        return AUndefined;
    // The inner clamp keeps the double within int range before the cast. Example: 511.6 with AMax
    // 512 gives 512, and −3 gives 0.
    return std::clamp(static_cast<int32_t>(std::nearbyint(std::clamp(AValue, 0.0, double(AMax)))), 0, AMax);
}

// The window (A, B) by the set-window rule, for ChangeZoomWindow.
auto SetWindowTo(TQDDisplayAxis& AAxis, double A, double B, double AUnit)
{
    // The axis is captured by reference, so it must outlive the call. TickMax is read when
    // ChangeZoomWindow runs the callback, not when the callback is built.
    return [&AAxis, A, B, AUnit](double& AMin, double& AMax) {
        const TQDZoomWindow w = QDWaterfallSetWindow(A, B, AUnit, AAxis.TickMax());
        AMin = w.Min;
        AMax = w.Max;
        return true;
    };
}

// The visible window zoomed about its centre, for ChangeZoomWindow.
auto ZoomWindowBy(TQDDisplayAxis& AAxis, double AFactor, double AUnit, bool ARows)
{
    // False passes on QDWaterfallZoomBy's refusal, and AMin/AMax are then left untouched.
    return [&AAxis, AFactor, AUnit, ARows](double& AMin, double& AMax) {
        TQDZoomWindow w;
        if (!QDWaterfallZoomBy({AAxis.ZoomedTickMin(), AAxis.ZoomedTickMax()}, AFactor, AUnit, AAxis.TickMax(), ARows,
                               w))
            return false;
        AMin = w.Min;
        AMax = w.Max;
        return true;
    };
}

}  // namespace

// ---- X axis -------------------------------------------------------------------------------------

TQDWaterfallXAxis::TQDWaterfallXAxis(TQDWaterfall* AWaterfall)
    : TQDBasicDisplayXAxis(AWaterfall), FWaterfall(AWaterfall)
{
    // GetZoomedDataMin/Max and FirstRow/LastRow read these bounds only while FZoomed is set. 512
    // matches the Samples property default.
    FZoomMin = -1.0;
    FZoomMax = 1.0;
    FSamples = 512;
    // Row labels are shown as whole numbers.
    FFormat->SetPrecision(0);
    // Any change to either tick value drops the cached scale and lays the display out again.
    const auto changed = [this](Persistent*) {
        InvalidateCaches(true);
        FDisplay->InvalidateLayout();
    };
    FMinTick.reset(Construct<TQDBasicAxisValue>(this, FLock.get(), changed));
    FMaxTick.reset(Construct<TQDBasicAxisValue>(this, FLock.get(), changed));
    // The manual maximum is used by GetTickMax only while its auto-scale is off.
    FMaxTick->SetValue(1024.0);
}

double TQDWaterfallXAxis::GetTickMin() { return FMinTick->GetAutoScale() ? DataMin() : FMinTick->GetValue(); }

double TQDWaterfallXAxis::GetTickMax() { return FMaxTick->GetAutoScale() ? DataMax() : FMaxTick->GetValue(); }

const ClassInfo& TQDWaterfallXAxis::StaticClassInfo()
{
    // Built once, on the first call. Samples' default of 512 matches the constructor.
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallXAxis>("TQDWaterfallXAxis", TQDBasicDisplayXAxis::StaticClassInfo())
            .Property("Samples", &TQDWaterfallXAxis::GetSamples, &TQDWaterfallXAxis::SetSamples, DefaultValue(512))
            .Property("Reversed", &TQDWaterfallXAxis::GetReversedValue, &TQDWaterfallXAxis::SetReversed,
                      DefaultValue(0))
            .Property("MinTick", &TQDWaterfallXAxis::GetMinTick, &TQDWaterfallXAxis::SetMinTick)
            .Property("MaxTick", &TQDWaterfallXAxis::GetMaxTick, &TQDWaterfallXAxis::SetMaxTick)
            .Build();
    return info;
}

void TQDWaterfallXAxis::SetSamples(int AValue)
{
    TQDBasicDisplayXAxis::SetSamples(AValue);
    // FSamples, not AValue, is passed on, so the store gets whatever value the base setter kept.
    FWaterfall->Buffers().SetSamples(FSamples);
}

void TQDWaterfallXAxis::SetReversed(bool AValue)
{
    {
        // The value is compared and set under the stop lock. ImageGeometryChanged runs after the
        // lock is released, and an unchanged value returns without it.
        auto section = FLock->StopLock();
        if (AValue == FReversed)
            return;
        FReversed = AValue;
    }
    FWaterfall->ImageGeometryChanged();
}

// Unzoomed, the window is the whole 0..Samples range. Zoomed, it is clamped into that range.
double TQDWaterfallXAxis::GetZoomedDataMin() { return FZoomed ? std::clamp(FZoomMin, 0.0, double(FSamples)) : 0.0; }

double TQDWaterfallXAxis::GetZoomedDataMax()
{
    return FZoomed ? std::clamp(FZoomMax, 0.0, double(FSamples)) : double(FSamples);
}

void TQDWaterfallXAxis::SetZoomRange(double A, double B) { ChangeZoomWindow(SetWindowTo(*this, A, B, 1.0)); }

void TQDWaterfallXAxis::ZoomBy(double AFactor) { ChangeZoomWindow(ZoomWindowBy(*this, AFactor, 1.0, true)); }

// Zooming out is possible while the rounded window leaves out row 0 or the last row.
bool TQDWaterfallXAxis::CanZoomOut() { return FirstRow() > 0 || LastRow() < FSamples; }

double TQDWaterfallXAxis::GetStep()
{
    const double step = TQDBasicDisplayXAxis::GetStep();
    // Only automatic ticks are rounded. Example: a step of 2.4 becomes 2, and 0.3 becomes 1, so
    // ticks are at least one row apart.
    if (GetMajorTicks()->GetMode() != TQDMajorTicksMode::mtmAuto)
        return step;
    FStep = std::max(std::nearbyint(step), 1.0);
    return FStep;
}

double TQDWaterfallXAxis::ValueToRow(double AValue) { return TickToPosition(*this, AValue, FSamples); }

// Example: FZoomMin 10.4 gives row 10. A NaN bound gives row 0 here and FSamples in LastRow.
int32_t TQDWaterfallXAxis::FirstRow() { return FZoomed ? RoundedWithin(FZoomMin, FSamples, 0) : 0; }

int32_t TQDWaterfallXAxis::LastRow() { return FZoomed ? RoundedWithin(FZoomMax, FSamples, FSamples) : FSamples; }

// ---- Y axis -------------------------------------------------------------------------------------

TQDWaterfallYAxis::TQDWaterfallYAxis(TQDWaterfall* AWaterfall)
    : TQDBasicDisplayYAxis(AWaterfall), FWaterfall(AWaterfall)
{
    FZoomMin = -1.0;
    FZoomMax = 1.0;
}

const ClassInfo& TQDWaterfallYAxis::StaticClassInfo()
{
    // MinTick and MaxTick are not written as properties of their own. DefineProperties saves them
    // together as the MinMax entry.
    static const ClassInfo info =
        ClassBuilder<TQDWaterfallYAxis>("TQDWaterfallYAxis", TQDBasicDisplayYAxis::StaticClassInfo())
            .Property("TicksMode", &TQDWaterfallYAxis::GetTicksMode, &TQDWaterfallYAxis::SetTicksMode,
                      EnumValues({"atmAuto", "atmAxis", "atmBufferSamples", "atmFrequency", "atmIntensity", "atmTime",
                                  "atmManual"},
                                 atmAuto, "TQDDisplayAxisTicksMode"))
            .Property("MinTick", &TQDWaterfallYAxis::GetMinTick, &TQDWaterfallYAxis::SetMinTick, NotStored())
            .Property("MaxTick", &TQDWaterfallYAxis::GetMaxTick, &TQDWaterfallYAxis::SetMaxTick, NotStored())
            .Build();
    return info;
}

// Sets the field under the stop lock and marks the step as stale. Caches and layout are
// invalidated outside the lock. An equal value changes nothing.
template <class T>
static void SetAndRescale(TQDWaterfallYAxis& AAxis, IZKLock& ALock, T& AField, T AValue, bool& AValidStep)
{
    {
        auto section = ALock.StopLock();
        if (AField == AValue)
            return;
        AField = AValue;
        AValidStep = false;
    }
    AAxis.InvalidateCaches(true);
    AAxis.Display()->InvalidateLayout();
}

void TQDWaterfallYAxis::SetTicksMode(TQDDisplayAxisTicksMode AValue)
{
    SetAndRescale(*this, *FLock, FTicksMode, AValue, FValidStep);
}
void TQDWaterfallYAxis::SetMinTick(double AValue) { SetAndRescale(*this, *FLock, FMinTick, AValue, FValidStep); }
void TQDWaterfallYAxis::SetMaxTick(double AValue) { SetAndRescale(*this, *FLock, FMaxTick, AValue, FValidStep); }
void TQDWaterfallYAxis::SetRowLength(int32_t ACount)
{
    // A length of 0 is taken as 512 bins.
    SetAndRescale(*this, *FLock, FSamples, ACount == 0 ? 512 : ACount, FValidStep);
}

double TQDWaterfallYAxis::ValueToBin(double AValue) { return TickToPosition(*this, AValue, FSamples); }

bool TQDWaterfallYAxis::ShowsFrequency()
{
    return QDWaterfallShowsFrequency(FTicksMode, FWaterfall->GetFrequencyDomain());
}

double TQDWaterfallYAxis::GetTickMin() { return FTicksMode == atmManual ? FMinTick : 0.0; }

double TQDWaterfallYAxis::GetTickMax()
{
    if (FTicksMode == atmManual)
        return FMaxTick;
    // Example: outside manual mode, a frequency view spans 0 to the maximum frequency; any other
    // mode spans 0 to the bin count.
    return ShowsFrequency() ? FWaterfall->GetMaxFrequency() : double(FSamples);
}

// Example: ticks 0..22050 over 512 bins give about 43.07 per bin. With no bins the width is 1,
// which avoids a division by zero.
double TQDWaterfallYAxis::BinWidth() { return FSamples > 0 ? (TickMax() - TickMin()) / FSamples : 1.0; }

double TQDWaterfallYAxis::GetZoomedDataMin()
{
    // Unlike the X axis, the Y zoom bounds are kept in tick units, so they are converted with
    // TickToData before clamping.
    return FZoomed ? std::clamp(TickToData(FZoomMin), 0.0, double(FSamples)) : 0.0;
}

double TQDWaterfallYAxis::GetZoomedDataMax()
{
    return FZoomed ? std::clamp(TickToData(FZoomMax), 0.0, double(FSamples)) : double(FSamples);
}

// The unit is the width of one bin, where the X axis passes one row.
void TQDWaterfallYAxis::SetZoomRange(double A, double B) { ChangeZoomWindow(SetWindowTo(*this, A, B, BinWidth())); }

void TQDWaterfallYAxis::ZoomBy(double AFactor) { ChangeZoomWindow(ZoomWindowBy(*this, AFactor, BinWidth(), false)); }

void TQDWaterfallYAxis::ZoomAtPoint(TPoint APoint, double AFactor)
{
    // ZoomWindowAt fills grow and shift for the point. The window is widened by grow on each side
    // and moved by −shift. Example: a 0, b 100, grow 10, shift 5 gives −15..105, which then passes
    // through the set-window rule.
    const double a = ZoomedTickMin(), b = ZoomedTickMax();
    double grow = 0.0, shift = 0.0;
    ZoomWindowAt(APoint, AFactor, a, b, grow, shift);
    SetZoomRange(a - grow - shift, b + grow - shift);
}

bool TQDWaterfallYAxis::CanZoomOut() { return FirstBin() > 0 || LastBin() < FSamples; }

void TQDWaterfallYAxis::GetAxisLabelText(std::string& AText)
{
    AText = QDWaterfallYAxisLabel(FAxisLabel->GetText(), FDisplay->IsDesigning(), FTicksMode,
                                  FWaterfall->GetFrequencyDomain(), FWaterfall->GetIntensityDomain(),
                                  FWaterfall->GetSampleRate());
}

void TQDWaterfallYAxis::DefineProperties(Filer& AFiler)
{
    TQDBasicDisplayYAxis::DefineProperties(AFiler);
    // The MinMax entry is a list of two doubles, min first.
    AFiler.DefineProperty(
        "MinMax",
        [this](Reader& AReader) {
            AReader.ReadListBegin();
            const double min = AReader.ReadDouble();
            const double max = AReader.ReadDouble();
            AReader.ReadListEnd();
            // Going through the setters makes a loaded range rescale the axis.
            SetMinTick(min);
            SetMaxTick(max);
        },
        [this](Writer& AWriter) {
            AWriter.WriteListBegin();
            AWriter.WriteDouble(FMinTick);
            AWriter.WriteDouble(FMaxTick);
            AWriter.WriteListEnd();
        },
        true);
}

TSize TQDWaterfallYAxis::GetDefaultRect()
{
    TSize bare;
    const TSize result = LabelledDefaultRect(bare);
    // The track size, one less than the bare extent along the display's direction, is updated only
    // while auto size is on.
    if (GetViewSize()->GetAutoSize())
        FTrackSize = FDisplay->GetIsVertical() ? bare.cy - 1 : bare.cx - 1;
    return result;
}

void TQDWaterfallYAxis::Draw(TQDDisplayDrawPart APart, TCanvas& ACanvas, bool AVertical, bool APrinting)
{
    // The mark follows the mouse over the data view, as the X axis's does.
    DrawAxisView(ACanvas, AVertical, FTrackCursor && FDisplay->MouseIsIn() && !FDisplay->IsDesigning() && !APrinting,
                 FTrackSize);
    TQDBasicDisplayYAxis::Draw(APart, ACanvas, AVertical, APrinting);
}

void TQDWaterfallYAxis::DrawEx(TQDDisplayDrawPart, TCanvas& ACanvas, bool AVertical)
{
    DrawAxis(ACanvas, false, AVertical);
}

// The stored flag flips on a vertical display. Example: not reversed and vertical gives reversed.
bool TQDWaterfallYAxis::GetReversed() { return FReversed != FDisplay->GetIsVertical(); }

// Rounded from the zoomed data window; a NaN end gives 0 here and FSamples in LastBin.
int32_t TQDWaterfallYAxis::FirstBin() { return RoundedWithin(ZoomedDataMin(), FSamples, 0); }

int32_t TQDWaterfallYAxis::LastBin() { return RoundedWithin(ZoomedDataMax(), FSamples, FSamples); }
