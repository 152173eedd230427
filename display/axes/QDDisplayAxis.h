#pragma once
// The display axes: TQDDisplayAxis keeps an axis' ranges (the data range,
// the zoomed part of it, and both mapped onto tick and real units), its
// zoom window, the format of its labels, the axis label with its button
// and the axis toolbar; TQDBasicDisplayXAxis and TQDBasicDisplayYAxis give
// it its orientation, sizes, tick walks and wheel zoom.
//
// Main thread only; setters take the display's lock.
#include <functional>
#include <string>

#include "display/axes/QDAxis.h"
#include "display/scope/QDScopeSettings.h"
#include "display/toolbar/QDScopeToolBar.h"

class TQDDisplayAxis : public TQDTrackingOptionalAxis {
public:
    explicit TQDDisplayAxis(TQDDataDisplay* ADisplay);
    ~TQDDisplayAxis() override;
    KV_DECLARE_CLASS()

    TQDAxisFormat* GetFormat() const { return FFormat.get(); }
    void SetFormat(TQDAxisFormat* AValue) { FFormat->Assign(AValue); }
    kv::platform::TFont* GetFont() const { return FFont.get(); }
    void SetFont(kv::platform::TFont* AValue) { FFont->Assign(AValue); }
    TQDAxisToolBar* GetToolBar() const { return FToolBar.get(); }
    void SetToolBar(TQDAxisToolBar* AValue) { FToolBar->Assign(AValue); }
    TQDViewButtonSettings* GetButton() const { return FButton.get(); }
    void SetButton(TQDViewButtonSettings* AValue) { FButton->Assign(AValue); }
    TQDDisplayTitleLabel* GetAxisLabel() const { return FAxisLabel.get(); }
    void SetAxisLabel(TQDDisplayTitleLabel* AValue) { FAxisLabel->Assign(AValue); }
    kv::platform::TColor GetColor() const { return FColor; }
    void SetColor(kv::platform::TColor AValue) { FLock->Setter(FColor, AValue); }
    const TQDCustomAxisLabelEvent& GetOnCustomLabel() const { return FOnCustomLabel; }
    // The slot behind "_ToolBar": groups the toolbar for a property editor; no behaviour.
    TZKPropertyExpandEvent FPropertyExpand;
    void SetOnCustomLabel(TQDCustomAxisLabelEvent AValue);
    TQDAxisLinkList<TQDDisplayView>& AssociatedChannels() { return FAssociatedChannels; }
    double CurrentMin() { return GetZoomedDataMin(); }
    double CurrentMax() { return GetZoomedDataMax(); }
    double ZoomMin() const { return FZoomMin; }
    double ZoomMax() const { return FZoomMax; }
    bool IsZoomed() const { return FZoomed; }
    bool LabelButtonShown() const { return FLabelButtonShown; }

    // The cached ranges.
    double DataMin() { return FDataTotal.Full().Min().Value(); }
    double DataMax() { return FDataTotal.Full().Max().Value(); }
    double ZoomedDataMin() { return FDataTotal.Zoomed().Min().Value(); }
    double ZoomedDataMax() { return FDataTotal.Zoomed().Max().Value(); }
    double TickMin() { return FScaleTick.Full().Min().Value(); }
    double TickMax() { return FScaleTick.Full().Max().Value(); }
    double ZoomedTickMin() { return FScaleTick.Zoomed().Min().Value(); }
    double ZoomedTickMax() { return FScaleTick.Zoomed().Max().Value(); }
    // A tick value in data units (unchanged over an empty tick range).
    double TickToData(double AValue);

    // A window Factor times as wide about the centre of the zoomed ticks.
    void IntZoom(double AValue, TQDZoomOperation AOperation);
    void SetTickText(const std::string& AText);
    void ResetZoom();
    void StartMouseZoom(kv::platform::TMouseButton AButton, bool& AHandled, bool AInRect, int X, int Y);
    void RememberZoomRange();
    // A pan drag of APixels over an extent of AExtent pixels moves the window
    // remembered at the press by as much of its width, within the full tick
    // range; only while zoomed.
    void PanRememberedWindow(double APixels, double AExtent);
    // The label's rectangle (empty when it is hidden).
    kv::platform::TRect LabelRect();
    void ButtonHitTest(int X, int Y, bool AForceInvalidate);
    void DrawLabel(kv::platform::TCanvas& ACanvas);

    virtual void ZoomAtPoint(kv::platform::TPoint, double /*AFactor*/) {}
    virtual void DragPan(kv::platform::TPoint) {}
    virtual void SetReversed(bool AValue) { FLock->Setter(FReversed, AValue); }
    virtual void CalcScale(double& AOffset, double& AScale, double AMin, double AMax);
    virtual void DrawAxis(kv::platform::TCanvas& ACanvas, bool ADrawLine, bool AVertical);
    virtual void DrawTicks(bool /*AFromFar*/, kv::platform::TCanvas&, bool /*ALimitDecades*/, bool /*AWalkAll*/) {}
    virtual void SetZoomRange(double, double) { throw EAbstractError(); }
    virtual void ZoomBy(double AFactor) { IntZoom(AFactor, TQDZoomOperation::zoZoom); }
    virtual void GetAxisLabelText(std::string& AText) { AText.clear(); }
    virtual void TickMinChanged() {}
    virtual void TickMaxChanged() {}
    virtual double GetDataMin() { throw EAbstractError(); }
    virtual double GetDataMax() { throw EAbstractError(); }
    virtual double GetZoomedDataMin() { throw EAbstractError(); }
    virtual double GetZoomedDataMax() { throw EAbstractError(); }
    virtual double GetTickMin() { return DataMin(); }
    virtual double GetTickMax() { return DataMax(); }
    virtual double GetRealMin() { return DataMin(); }
    virtual double GetRealMax() { return DataMax(); }
    virtual double GetZoomedTickMin() { return MapToTicks(ZoomedDataMin()); }
    virtual double GetZoomedTickMax() { return MapToTicks(ZoomedDataMax()); }
    virtual double GetZoomedRealMin() { return ZoomedDataMin() * RealPerData(); }
    virtual double GetZoomedRealMax() { return ZoomedDataMax() * RealPerData(); }
    virtual void InvalidateCaches(bool AAll);
    virtual void LayoutChanged() { FDisplay->InvalidateLayout(); }
    virtual bool CanZoomIn() { return true; }
    virtual bool CanZoomOut() { return true; }
    virtual void BeforeZoom() {}

    void GetTickText(std::string& AText, double AValue) override;
    double GetRangeWidth(bool ALog) override;
    void TicksChanged() override;
    bool GetReversed() override { return FReversed; }
    kv::platform::TFont* GetAxisFont() override { return FFont.get(); }
    void Draw(TQDDisplayDrawPart APart, kv::platform::TCanvas& ACanvas, bool AVertical, bool APrinting) override;
    void MouseMove(kv::platform::TShiftState Shift, int X, int Y, bool& Handled) override;
    void MouseDown(kv::platform::TMouseButton Button, kv::platform::TShiftState Shift, int X, int Y, bool InRect,
                   bool& Handled) override;
    void MouseUp(kv::platform::TMouseButton Button, kv::platform::TShiftState Shift, int X, int Y,
                 bool InRect) override;
    void MouseEnterView() override;
    void MouseLeaveView() override;
    void MouseWheelDown(kv::platform::TShiftState Shift, kv::platform::TPoint& APoint) override;
    void MouseWheelUp(kv::platform::TShiftState Shift, kv::platform::TPoint& APoint) override;

protected:
    // Shared by the X and Y axes, which differ in which measure runs along the screen.
    // AWide: the labels stand side by side (their widths count), else their height.
    int LabelSpacingFor(bool AWide);
    // The automatic size: the wider tick label plus 16 across, the text
    // height plus 16 along, and the axis label's height plus 4 on both when
    // it shows; ABare is the size without the axis label. A fixed size
    // answers itself.
    kv::platform::TSize LabelledDefaultRect(kv::platform::TSize& ABare);
    // Under the stop section: AWindow sets the new zoom window (False leaves
    // the axis as it is); then the axis is zoomed, recalculated and relaid.
    void ChangeZoomWindow(const std::function<bool(double& AMin, double& AMax)>& AWindow);
    // The axis view's picture: background, tracking mark (when ATrack),
    // ticks, labels and the axis label.
    void DrawAxisView(kv::platform::TCanvas& ACanvas, bool AVertical, bool ATrack, int ATrackSize);
    // The major ticks' fixed step, else the automatic one (then valid), into AStep.
    double MajorTicksStep(double& AStep);
    int LabelExtentFor(bool AWide);
    void DrawTicksWith(bool AWalkerB, bool AFromFar, kv::platform::TCanvas& ACanvas, bool ALimitDecades, bool AWalkAll);
    // AFactor about APoint: the window [A, B] grows by AGrow and shifts by AShift.
    void ZoomWindowAt(kv::platform::TPoint APoint, double AFactor, double A, double B, double& AGrow, double& AShift);
    double MapToTicks(double AZoomedData);
    double RealPerData();
    void WheelZoom(kv::platform::TPoint APoint, double AFactor);
    // Toolbar actions.
    void ToolBarZoom(double AFactor);
    void ToolBarZoomOff();
    // The data view's extent along this axis, and the axis' side on the screen.
    TQDViewAlign ScreenAlign() const { return static_cast<TQDViewAlign>(GetAlign()); }

    bool FReversed = false;
    kv::platform::Owned<TQDAxisFormat> FFormat;
    kv::platform::TColor FColor = kv::platform::clWhite;
    kv::platform::Owned<kv::platform::TFont> FFont;
    kv::platform::Owned<TQDDisplayTitleLabel> FAxisLabel;
    double FZoomMin = 0.0, FZoomMax = 0.0;
    bool FZoomed = false;
    TQDAxisLinkList<TQDDisplayView> FAssociatedChannels;
    TQDAxisLinkList<TQDDisplayComponent> FAssociatedCursors;
    TQDLimitCachedMinMaxValue FDataTotal, FScaleTotalReal, FScaleTick;
    TQDCustomAxisLabelEvent FOnCustomLabel;
    double FMouseZoomMin = 0.0, FMouseZoomMax = 0.0;
    bool FLeftMouseButtonDown = false;
    kv::platform::TPoint FMouseDownPoint;
    kv::platform::Owned<TQDAxisToolBar> FToolBar;
    kv::platform::Owned<TQDViewButtonSettings> FButton;
    bool FLabelButtonShown = false, FLabelButtonDown = false, FDialogShown = false, FNewText = false;
    std::string FNewTickText;
};

class TQDBasicDisplayXAxis : public TQDDisplayAxis {
public:
    explicit TQDBasicDisplayXAxis(TQDDataDisplay* ADisplay);
    ~TQDBasicDisplayXAxis() override;
    KV_DECLARE_CLASS()

    int GetSamples() const { return FSamples; }
    virtual int GetSamplesMin() { return 0; }
    virtual int GetSamplesMax() { return FSamples; }
    // 0 is taken as 1024.
    virtual void SetSamples(int AValue);

    double GetZoomedDataMin() override { return GetSamplesMin(); }
    double GetZoomedDataMax() override { return GetSamplesMax(); }
    bool IsVertical() override { return FDisplay->GetIsVertical(); }
    void SetAlign(TQDViewAlign AValue) override;
    std::uint8_t GetAlign() const override;
    int GetSizeWidth() override;
    int GetLabelSpacing() override;
    int GetLabelExtent() override;
    int GetStartMargin() override;
    int GetEndMargin() override;
    kv::platform::TSize GetDefaultRect() override;
    double GetStep() override;
    void CalcScale(double& AOffset, double& AScale, double AMin, double AMax) override;
    void DrawAxis(kv::platform::TCanvas& ACanvas, bool ADrawLine, bool AVertical) override;
    void DrawTicks(bool AFromFar, kv::platform::TCanvas& ACanvas, bool ALimitDecades, bool AWalkAll) override;
    void Draw(TQDDisplayDrawPart APart, kv::platform::TCanvas& ACanvas, bool AVertical, bool APrinting) override;
    void DrawEx(TQDDisplayDrawPart APart, kv::platform::TCanvas& ACanvas, bool AVertical) override;
    void MouseMove(kv::platform::TShiftState Shift, int X, int Y, bool& Handled) override;
    void ZoomAtPoint(kv::platform::TPoint APoint, double AFactor) override;

protected:
    double FStep = 16.0;
    int FSamples = 1024;
    kv::platform::TPoint FOldMousePos{-10000, -10000};
    int FTrackSize = 0;
};

class TQDBasicDisplayYAxis : public TQDDisplayAxis {
public:
    explicit TQDBasicDisplayYAxis(TQDDataDisplay* ADisplay);
    ~TQDBasicDisplayYAxis() override;
    KV_DECLARE_CLASS()

    void DefineProperties(kv::platform::Filer& AFiler) override;
    bool IsVertical() override { return !FDisplay->GetIsVertical(); }
    void SetAlign(TQDViewAlign AValue) override;
    std::uint8_t GetAlign() const override;
    int GetSizeWidth() override;
    int GetLabelSpacing() override;
    int GetLabelExtent() override;
    int GetStartMargin() override;
    int GetEndMargin() override;
    void DrawAxis(kv::platform::TCanvas& ACanvas, bool ADrawLine, bool AVertical) override;
    void DrawTicks(bool AFromFar, kv::platform::TCanvas& ACanvas, bool ALimitDecades, bool AWalkAll) override;
    void MouseMove(kv::platform::TShiftState Shift, int X, int Y, bool& Handled) override;
    void ZoomAtPoint(kv::platform::TPoint APoint, double AFactor) override;

protected:
    kv::platform::TPoint FOldMousePos{-10000, -10000};
};
