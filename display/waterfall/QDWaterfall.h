#pragma once
// The waterfall control: a data display whose data view shows the last rows
// of its input (one spectrum each) as a coloured picture, with an X axis
// over the rows, a Y axis over the bins (or frequencies), a level scale, a
// title and a legend.
//
// Threads: everything here runs on the main thread, except the input pin's
// handler, which runs on the delivering thread and takes the display's
// write section before it touches the row store. New rows reach the main
// thread through the refresh timer (RefreshTimerTick, every RefreshInterval
// ms, 100 by default), which asks the store for new rows and repaints the
// data view; nothing is posted per row. Other changes the rows cause (row
// length, level range, a cleared history) arrive through the store's
// notices (TQDWaterfallNoticePump, HandleNotices).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/axes/QDDisplayAxis.h"
#include "display/legend/QDLegend.h"
#include "display/levels/QDLevelDisplay.h"
#include "display/markers/QDMarkers.h"
#include "display/scope/QDScope.h"
#include "display/scope/QDScopeSettings.h"
#include "display/waterfall/QDWaterfallMarkers.h"
#include "display/waterfall/QDWaterfallNoticePump.h"
#include "display/waterfall/QDWaterfallRules.h"
#include "display/waterfall/QDWaterfallBuffers.h"
#include "display/waterfall/QDWaterfallDataView.h"
#include "framework/streams/QDStreamTypes.h"

class TQDWaterfall;

// Counts rows: 0 .. Samples, which is also how many rows the store keeps.
class TQDWaterfallXAxis : public TQDBasicDisplayXAxis {
public:
    explicit TQDWaterfallXAxis(TQDWaterfall* AWaterfall);
    KV_DECLARE_CLASS()

    int GetSamples() const { return FSamples; }
    // 0 is taken as 1024; the store keeps as many rows.
    void SetSamples(int AValue) override;
    bool GetReversedValue() const { return FReversed; }
    // A change rebuilds the picture.
    void SetReversed(bool AValue) override;
    // The labels at row 0 and at Samples when their AutoScale is off.
    TQDBasicAxisValue* GetMinTick() const { return FMinTick.get(); }
    void SetMinTick(TQDBasicAxisValue* AValue) { FMinTick->Assign(AValue); }
    TQDBasicAxisValue* GetMaxTick() const { return FMaxTick.get(); }
    void SetMaxTick(TQDBasicAxisValue* AValue) { FMaxTick->Assign(AValue); }
    double GetDataMin() override { return 0.0; }
    double GetDataMax() override { return FSamples; }
    double GetTickMin() override;
    double GetTickMax() override;
    double GetZoomedDataMin() override;
    double GetZoomedDataMax() override;
    void SetZoomRange(double A, double B) override;
    void ZoomBy(double AFactor) override;
    bool CanZoomOut() override;
    // Rows are whole: the automatic step is a whole number of at least 1.
    double GetStep() override;
    // The row position of a label value (0 over an empty tick range).
    double ValueToRow(double AValue);
    // The visible rows (whole rows within 0 .. Samples).
    int32_t FirstRow();
    int32_t LastRow();

private:
    TQDWaterfall* FWaterfall;
    kv::platform::Owned<TQDBasicAxisValue> FMinTick, FMaxTick;
};

// Counts the positions within a row; shows bins or frequencies.
class TQDWaterfallYAxis : public TQDBasicDisplayYAxis {
public:
    explicit TQDWaterfallYAxis(TQDWaterfall* AWaterfall);
    KV_DECLARE_CLASS()

    TQDDisplayAxisTicksMode GetTicksMode() const { return FTicksMode; }
    void SetTicksMode(TQDDisplayAxisTicksMode AValue);
    double GetMinTick() const { return FMinTick; }
    void SetMinTick(double AValue);
    double GetMaxTick() const { return FMaxTick; }
    void SetMaxTick(double AValue);
    int32_t GetRowLength() const { return FSamples; }
    double GetStep() override { return MajorTicksStep(FStep); }
    // A vertical display turns the axis across the view: it then runs the
    // other way round to its Reversed setting.
    bool GetReversed() override;
    // 0 counts as 512.
    void SetRowLength(int32_t ACount);
    // The bin position of a label value (0 over an empty tick range).
    double ValueToBin(double AValue);

    double GetDataMin() override { return 0.0; }
    double GetDataMax() override { return FSamples; }
    double GetTickMin() override;
    double GetTickMax() override;
    double GetZoomedDataMin() override;
    double GetZoomedDataMax() override;
    void SetZoomRange(double A, double B) override;
    void ZoomBy(double AFactor) override;
    // The wheel over the axis: the window (in label values) grows or
    // shrinks about the point.
    void ZoomAtPoint(kv::platform::TPoint APoint, double AFactor) override;
    bool CanZoomOut() override;
    void GetAxisLabelText(std::string& AText) override;
    // MinTick and MaxTick are stored together as "MinMax".
    void DefineProperties(kv::platform::Filer& AFiler) override;
    kv::platform::TSize GetDefaultRect() override;
    void Draw(TQDDisplayDrawPart APart, kv::platform::TCanvas& ACanvas, bool AVertical, bool APrinting) override;
    void DrawEx(TQDDisplayDrawPart APart, kv::platform::TCanvas& ACanvas, bool AVertical) override;
    int32_t FirstBin();
    int32_t LastBin();

private:
    bool ShowsFrequency();
    double BinWidth();

    double FStep = 1.0;
    TQDWaterfall* FWaterfall;
    double FMinTick = 0.0;
    double FMaxTick = 500.0;
    int32_t FSamples = 500;
    int FTrackSize = 0;
    TQDDisplayAxisTicksMode FTicksMode = atmAuto;
};

// The legend, with a group "Marker Groups" over the control's marker groups.
class TQDWaterfallLegendView : public TQDLegendView {
public:
    TQDWaterfallLegendView(TQDDataDisplay* ADisplay, TQDWaterfallMarkerGroups* AMarkerGroups);
    ~TQDWaterfallLegendView() override;
    KV_DECLARE_CLASS()
    TQDLegendGroup* GetMarkerGroups() const { return FMarkerGroups.get(); }
    void SetMarkerGroups(TQDLegendGroup* AValue) { FMarkerGroups->Assign(AValue); }

private:
    kv::platform::Owned<TQDLegendGroup> FMarkerGroups;
};

class TQDWaterfallDisplayLevelView : public TQDDisplayLevelView {
public:
    TQDWaterfallDisplayLevelView(TQDDataDisplay* ADataDisplay, TQDLevelFunc AMinFunc, TQDLevelFunc AMaxFunc,
                                 TQDGetValueAtFunc AGetValueAtFunc);
    KV_DECLARE_CLASS()
    TQDViewButtonSettings* GetButton() const { return FButton.get(); }
    void SetButton(TQDViewButtonSettings* AValue) { FButton->Assign(AValue); }
    TQDViewButtonSettings* GetButtonSettings() override { return FButton.get(); }

private:
    kv::platform::Owned<TQDViewButtonSettings> FButton;
};

// How highlighted markers and the hover point look; a change tells the display.
class TQDWaterfallHighlighting : public TQDDisplayPersistent {
public:
    explicit TQDWaterfallHighlighting(TQDDataDisplay* ADisplay);
    KV_DECLARE_CLASS()
    TQDDisplayItemHighlighting* GetMarkers() const { return FMarkers.get(); }
    void SetMarkers(TQDDisplayItemHighlighting* AValue);
    TQDChannelMouseHitPoint* GetMouseHitPoint() const { return FMouseHitPoint.get(); }
    void SetMouseHitPoint(TQDChannelMouseHitPoint* AValue);

private:
    kv::platform::Owned<TQDDisplayItemHighlighting> FMarkers;
    kv::platform::Owned<TQDChannelMouseHitPoint> FMouseHitPoint;
};

// The data view with the control's mouse: a left drag zooms (or pans) the axes.
class TQDWaterfallControlDataView : public TQDWaterfallDataView {
public:
    TQDWaterfallControlDataView(TQDWaterfall* AWaterfall, TQDWaterfallBuffers& AStore, TQDWaterfallViewSource ASource);
    void MouseDown(kv::platform::TMouseButton Button, kv::platform::TShiftState Shift, int X, int Y, bool InRect,
                   bool& Handled) override;
    void MouseMove(kv::platform::TShiftState Shift, int X, int Y, bool& Handled) override;
    void MouseUp(kv::platform::TMouseButton Button, kv::platform::TShiftState Shift, int X, int Y,
                 bool InRect) override;
    // The value at a label value of each axis (a row position, a frequency
    // or bin), with the results of GetIntValueAt outside the windows.
    double GetValueAtScale(double AXValue, double AYValue);

private:
    TQDWaterfall* FWaterfall;
    bool FViewMouseMoved = false;
};

class TQDWaterfall : public TQDDataDisplay {
public:
    explicit TQDWaterfall(kv::platform::Component* AOwner = nullptr);
    ~TQDWaterfall() override;
    KV_DECLARE_CLASS()

    void BeforeDestruction() override;

    // Published.
    TQDDisplayTitle* GetTitle() const { return FTitle.get(); }
    void SetTitle(TQDDisplayTitle* AValue) { FTitle->Assign(AValue); }
    TQDWaterfallXAxis* GetXAxis() const { return FXAxis.get(); }
    void SetXAxis(TQDWaterfallXAxis* AValue) { FXAxis->Assign(AValue); }
    TQDWaterfallYAxis* GetYAxis() const { return FYAxis.get(); }
    void SetYAxis(TQDWaterfallYAxis* AValue) { FYAxis->Assign(AValue); }
    TQDWaterfallLegendView* GetLegend() const { return FLegend.get(); }
    void SetLegend(TQDWaterfallLegendView* AValue) { FLegend->Assign(AValue); }
    TQDWaterfallDisplayLevelView* GetLevels() const { return FLevels.get(); }
    void SetLevels(TQDWaterfallDisplayLevelView* AValue) { FLevels->Assign(AValue); }
    TQDKNComboRealIntMatrixSinkPin* GetInputPin() const { return FInputPin.get(); }
    TQDWaterfallMarkerGroups* GetMarkerGroups() const { return FMarkerGroups.get(); }
    void SetMarkerGroups(TQDWaterfallMarkerGroups* AValue) { FMarkerGroups->Assign(AValue); }
    TQDWaterfallHighlighting* GetHighlighting() const { return FHighlighting.get(); }
    void SetHighlighting(TQDWaterfallHighlighting* AValue);
    bool GetVertical() const { return FVertical; }
    void SetVertical(bool AValue);
    uint32_t GetRefreshInterval() const { return FRefreshInterval; }
    void SetRefreshInterval(uint32_t AValue);

    // Public, not stored: rows given by a program, and the row store itself.
    TQDWaterfallData& Data() { return *FData; }
    TQDWaterfallBuffers& Buffers() { return *FBuffers; }
    TQDWaterfallControlDataView* DataView() const { return FDataView.get(); }
    double ToolTipZValue() const { return FDataView->FCurrentMouseValue; }

    double GetSampleRate() { return QDWaterfallSampleRate(FBuffers->GetSampleRate()); }
    double GetMaxFrequency() { return QDWaterfallMaxFrequency(FBuffers->GetSampleRate()); }
    bool GetFrequencyDomain() { return FBuffers->GetFrequencyDomain(); }
    bool GetIntensityDomain() { return FBuffers->GetIntensityDomain(); }
    // The level range: the data's extremes with Autoscale, else the level axis' own.
    double GetLevelMin();
    double GetLevelMax();
    // The refresh timer's handler: repaints the data view when new rows wait.
    void RefreshTimerTick();
    // Main thread, in a paint: draws the waiting rows into the cached picture,
    // only the data view's region when nothing else needs drawing.
    void DrawPendingRows(const QRegion& APaintRegion);
    // The rows count as held while Hold is on or a zoom drag is in progress.
    void ApplyHeld();

    // The hover: the value under the mouse in the data view and the marker
    // group near it; repaints the data view when the highlight changed.
    void RecalcDataView();
    void UpdateHighlight();
    void DrawHitPoint(kv::platform::TCanvas& ACanvas);
    // The markers of the visible groups over the data view (clipped to it).
    void DrawMarkers(kv::platform::TCanvas& ACanvas);
    // Where the hover point was last found (control pixels).
    kv::platform::TPoint HighlightedPoint() const { return FHighlightedPoint; }
    bool HoverFound() const { return FHoverFound; }
    // The group (and marker) under the mouse, and the group highlighted from
    // outside the data view (the legend).
    TQDWaterfallMarkerGroup* HighlightedItem() const { return FHighlightedItem; }
    TQDWaterfallMarker* HighlightedMarker() const { return FHighlightedMarker; }
    TQDWaterfallMarkerGroup* ExtHighlightMarkerGroup() const { return FExtHighlightMarkerGroup; }
    void SetExtHighlightMarkerGroup(TQDWaterfallMarkerGroup* AGroup) { FExtHighlightMarkerGroup = AGroup; }
    // A group or marker goes: it is highlighted no more.
    void ForgetHighlight(const kv::platform::CollectionItem* AItem);
    // Taken out of its owner's element list: the input pin disconnects first.
    void SetOwnerComponent(kv::platform::Component* AComponent) override;

    // Display operations.
    void PaintCached(kv::platform::TCanvas& ACanvas, const kv::platform::TRect& APaintRect,
                     const QRegion& ARegion) override;
    void DrawAll(kv::platform::TCanvas& ACanvas, const kv::platform::TRect& APaintRect, bool APrinting,
                 const QRegion& ARegion) override;
    bool UpdateData() override;
    void ForceRedraw() override;
    void ImageGeometryChanged() override;
    TQDDisplayView* GetDataView() override { return FDataView.get(); }
    bool GetIsVertical() override { return FVertical; }
    std::string FormatPointLabel(const std::string& AFormat) override;
    std::string FormatPointLabel(kv::platform::TPoint APoint, const std::string& AFormat, const std::string& ADefault,
                                 double AY, double AX);
    void HighlightingChanged() override;
    void GetHitPointText(std::string& AText) override;
    void ZoomAtPoint(kv::platform::TPoint APoint, double AFactorX, double AFactorY) override;
    bool GetCanZoomOut() override { return FXAxis->CanZoomOut() || FYAxis->CanZoomOut(); }
    // The visible ranges in tick units: the zoom window, or the full range
    // while an axis is not zoomed (its last window no longer shows).
    double GetXMin() override { return FXAxis->IsZoomed() ? FXAxis->ZoomMin() : FXAxis->TickMin(); }
    double GetXMax() override { return FXAxis->IsZoomed() ? FXAxis->ZoomMax() : FXAxis->TickMax(); }
    double GetYMin() override { return FYAxis->IsZoomed() ? FYAxis->ZoomMin() : FYAxis->TickMin(); }
    double GetYMax() override { return FYAxis->IsZoomed() ? FYAxis->ZoomMax() : FYAxis->TickMax(); }
    TQDDisplayAxis* GetDefaultXAxis() override { return FXAxis.get(); }
    TQDDisplayAxis* GetDefaultYAxis() override { return FYAxis.get(); }
    void ZoomToRanges(TQDZoomOperation AOperation, bool AData, double AXMin, double AXMax, double AYMin,
                      double AYMax) override;
    void ResetAxisZoom() override;
    int GetAxisPageIndex(TQDDisplayAxis* AAxis) override { return AAxis == FXAxis.get() ? 0 : 1; }
    // The properties dialog (modal); APage is a TQDWaterfallPropertiesStartPage.
    void ShowPropertiesDialog(int APage, int AItemIndex) override;
    void ShowPropertiesPage(int AIndex) override;
    void DoColorChannelClick(int AIndex) override;
    void MouseLeave() override;
    std::unique_ptr<TQDAxisZoomList> GetZoomState() override;
    void SetZoomState(TQDAxisZoomList& AState, bool ARedo) override;
    void Print() override;
    using TQDDataDisplay::ZoomBy;
    void ZoomBy(double AXValue, double AYValue, bool ASaveHistory) override;
    using TQDDataDisplay::ZoomTo;
    void ZoomTo(double AXMin, double AXMax, double AYMin, double AYMax, bool ASaveHistory) override;
    using TQDDataDisplay::ZoomToData;
    void ZoomToData(double AXMin, double AXMax, double AYMin, double AYMax, bool ASaveHistory) override;

    // The data view's drag (main thread): the rows count as held meanwhile
    // when MouseZoom is on; the end zooms to the dragged rectangle.
    void BeginDrag();
    void EndDrag(kv::platform::TPoint AFrom, kv::platform::TPoint ATo, bool AMoved);
    // A move of a pan drag (NavigateMode nmPan); AFirst: its first move.
    void DragPan(kv::platform::TPoint AFrom, kv::platform::TPoint ATo, bool AFirst);

    // How often the refresh timer ticked with new rows waiting (tests).
    int RefreshCount() const { return FRefreshCount; }

private:
    TKNNotifyResult InputOperation(PDataTypeID AType, IKNNotifyOperation* AOperation);
    void HandleNotices(uint32_t ANotices);
    // Whether the store's extremes differ from those seen at the last call.
    bool TakeExtremesChange();
    // The attached drawing layers, at unit scale over the whole control.
    void DrawLayers(kv::platform::TCanvas& ACanvas);
    // What lies under the picture: the control's colour, the layers and the
    // views (those that AMeets the redrawn region in full).
    void DrawBackground(kv::platform::TCanvas& ACanvas, bool APrinting,
                        const std::function<bool(const kv::platform::TRect&)>& AMeets);
    void IntZoomTo(double AXMin, double AXMax, double AYMin, double AYMax, bool ASaveHistory, bool AData);
    TQDWaterfallViewSource ViewSource();

    std::unique_ptr<TQDWaterfallBuffers> FBuffers;
    std::unique_ptr<TQDWaterfallData> FData;
    std::unique_ptr<kv::platform::TTimer> FRefreshTimer;
    uint32_t FRefreshInterval = 100;
    bool FVertical = false;
    bool FDragging = false;
    bool FHoverFound = false;
    bool FBuffersChanged = false;
    // The store's extremes as HandleNotices last saw them (none before the first).
    struct TExtremes {
        bool Held;
        double Min, Max;
    };
    std::optional<TExtremes> FNoticedExtremes;
    // New rows wait to be drawn into the cached picture (only the data view
    // changes with them).
    bool FRowsPending = false;
    // DrawAll runs for the waiting rows alone, clipped to the data view.
    bool FDrawingRows = false;
    int FRefreshCount = 0;
    kv::platform::TPoint FHighlightedPoint{-10000, -10000};
    TQDWaterfallMarkerGroup* FHighlightedItem = nullptr;
    TQDWaterfallMarker* FHighlightedMarker = nullptr;
    TQDWaterfallMarkerGroup* FExtHighlightMarkerGroup = nullptr;
    kv::platform::Owned<TQDWaterfallMarkerGroups> FMarkerGroups;
    kv::platform::Owned<TQDWaterfallHighlighting> FHighlighting;
    kv::platform::Owned<TQDDisplayTitle> FTitle;
    kv::platform::Owned<TQDWaterfallLegendView> FLegend;
    kv::platform::Owned<TQDWaterfallXAxis> FXAxis;
    kv::platform::Owned<TQDWaterfallYAxis> FYAxis;
    kv::platform::Owned<TQDKNComboRealIntMatrixSinkPin> FInputPin;
    kv::platform::Owned<TQDWaterfallControlDataView> FDataView;
    kv::platform::Owned<TQDWaterfallDisplayLevelView> FLevels;
    std::unique_ptr<TQDWaterfallNoticePump> FNoticePump;
};

// Registers the waterfall's classes for reading forms (start-up).
void QDWaterfallRegisterClasses();
