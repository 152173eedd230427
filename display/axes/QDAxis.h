#pragma once
// The axis-like views of a data display: TQDOptionalAxis (the automatic
// step and its fitting over the view's own measures) and
// TQDTrackingOptionalAxis (tick settings, the tick walks, the standard tick
// and the track cursor). The X and Y axes and the level scale derive from
// them.
//
// Main thread only, like every view; property setters take the display's lock.
#include <functional>
#include <string>

#include "display/axes/QDAxisParams.h"
#include "display/axes/QDAxisScale.h"
#include "display/scope/QDScope.h"

class TQDOptionalAxis : public TQDOptionalView {
public:
    explicit TQDOptionalAxis(TQDDataDisplay* ADisplay) : TQDOptionalView(ADisplay) {}
    KV_DECLARE_CLASS()

    virtual TQDScaleMode GetScaleMode() { return TQDScaleMode::smLinear; }
    // The length of the axis in pixels.
    virtual int GetSizeWidth() { throw EAbstractError(); }
    // The visible range in tick units, after SymLog10 when ALog.
    virtual double GetRangeWidth(bool /*ALog*/) { throw EAbstractError(); }
    // The pixels two labels need between them: "Xg"'s height in the display's canvas font.
    virtual int GetLabelSpacing();
    // The pixels one label needs along the axis.
    virtual int GetLabelExtent() { throw EAbstractError(); }
    virtual kv::platform::TFont* GetAxisFont() { throw EAbstractError(); }

    // The automatic step over the current measures (recorded for
    // StepStillValid); AOldStep is kept where no step can fit.
    double CalcAutoStep(double AOldStep = 1.0);
    bool StepStillValid();
    // AStep doubled until its labels fit (1 pixel apart with mtmOverride);
    // unchanged when ACheck and the scale counts decades.
    double FitStep(TQDMajorTicksMode AMode, bool ACheck, double AStep);

protected:
    // The display's window canvas in the axis font, for measuring.
    kv::platform::TCanvas& MeasureCanvas();

    bool FValidStep = false;
    double FOldRangeWidth = 0.0;
    int FOldSizeWidth = 0;
    TQDScaleMode FOldScaleMode = TQDScaleMode::smLinear;
};

// A custom label handler: may replace the text of a tick (through the axis' TickText).
using TQDCustomAxisLabelEvent =
    std::function<void(kv::platform::Persistent* Sender, double SampleValue, std::string& AxisLabel)>;

using TQDCustomStepEvent =
    std::function<void(kv::platform::Persistent* Sender, double SampleValue, double& Step, bool& Draw)>;

class TQDTrackingOptionalAxis : public TQDOptionalAxis {
public:
    explicit TQDTrackingOptionalAxis(TQDDataDisplay* ADisplay);
    ~TQDTrackingOptionalAxis() override;
    KV_DECLARE_CLASS()

    bool GetTrackCursor() const { return FTrackCursor; }
    void SetTrackCursor(bool AValue) { FLock->Setter(FTrackCursor, AValue); }
    kv::platform::TColor GetTrackColor() const { return FTrackColor; }
    void SetTrackColor(kv::platform::TColor AValue) { FLock->Setter(FTrackColor, AValue); }
    TQDMajorTicks* GetMajorTicks() const { return FMajorTicks.get(); }
    void SetMajorTicks(TQDMajorTicks* AValue) { FMajorTicks->Assign(AValue); }
    TQDMinorTicks* GetMinorTicks() const { return FMinorTicks.get(); }
    void SetMinorTicks(TQDMinorTicks* AValue) { FMinorTicks->Assign(AValue); }
    const TQDCustomStepEvent& GetOnCustomStep() const { return FOnCustomStep; }
    // Under the write section, then relayouts.
    void SetOnCustomStep(TQDCustomStepEvent AValue);

    virtual int GetTickLength() { return 3; }
    virtual void GetTickText(std::string& /*AText*/, double /*AValue*/) { throw EAbstractError(); }
    virtual double GetStep() { throw EAbstractError(); }
    virtual void TicksChanged() { throw EAbstractError(); }
    virtual bool IsVertical() { throw EAbstractError(); }
    virtual bool GetReversed() { return false; }

    void DoChange() override;
    void DisplayMouseEnter() override;
    void DisplayMouseLeave() override;

    // The standard tick of the X and Y axes on the view's side.
    void DrawTick(kv::platform::TCanvas& ACanvas, bool AIsZero, int ALabelOffset, bool AMinor, double AValue,
                  int APixel);
    // The mark of the pointer's position along the axis (not while it is outside the data view).
    void DrawTrackCursor(kv::platform::TCanvas& ACanvas, int ALength);
    // A tick walk over Min..Max with this axis' settings; AWalkerB for an
    // axis whose pixel grows with the value.
    void WalkTicks(const TQDTickProc& AProc, bool AWalkerB, bool AFromFar, int ASpacing, bool AWalkAll, double AMin,
                   double AMax, double AOffset, double AScale, bool ALimitDecades);

protected:
    // The data view's extent along this axis.
    void DataViewExtent(int& ALo, int& AHi);

    bool FTrackCursor = true;
    kv::platform::TColor FTrackColor = kv::platform::clRed;
    bool FMouseIsIn = false;
    kv::platform::Owned<TQDMajorTicks> FMajorTicks;
    kv::platform::Owned<TQDMinorTicks> FMinorTicks;
    TQDCustomStepEvent FOnCustomStep;
};

// The caption button of an axis or scale label: AFill inside ARect, a frame
// one pixel outside it without its outer corners, the inner corners in ABorder.
void QDDrawLabelButton(kv::platform::TCanvas& ACanvas, const kv::platform::TRect& ARect, kv::platform::TColor AFill,
                       kv::platform::TColor ABorder);
