#pragma once
// The data display: a window control that divides its picture into views
// (title, axes, legend, data view), lays them out, paints only from a cached
// picture of itself, routes the mouse and the keyboard to its views and its
// toolbar, keeps a zoom history, and prints, copies and saves its picture.
// A descendant supplies the data and the drawing (DrawAll), the zoom state
// and the axes through the virtual operations marked "abstract" below;
// calling one that it does not provide raises EAbstractError.
//
// Threads: everything here runs on the main thread. Worker threads reach a
// descendant only through its own data input, which takes the same lock
// (FLock); the order is always FLock first, then any lock of the descendant.
// The zoom operations take the write section (the descendant's ZoomBy and
// ZoomTo the stop section); Hold takes the stop section.
#include <QImage>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/common/BJBasicBitmap.h"
#include "display/common/QDDisplayTypes.h"
#include "display/common/ZKDrawLayers.h"
#include "platform/SizeConstraints.h"
#include "framework/components/QDFilterTypes.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Window.h"

class QPainter;

// Raised by a virtual operation that the descendant does not provide.
class EAbstractError : public kv::platform::Exception {
public:
    EAbstractError() : kv::platform::Exception("Abstract Error") {}
};

// Raised by the outputs (print, clipboard, bitmap and image files) when the
// display's lock is being stopped by another thread: nothing is produced.
inline constexpr const char* SQDDisplayBusy = "The display cannot be drawn while it is being stopped";
// Raised by the file outputs when the display has no width or height: no file is written.
inline constexpr const char* SQDDisplayEmpty = "The display has no area to save: its width or height is 0";

struct TQDRealPoint {
    double X = 0, Y = 0;
};
struct TQDRealRanges {
    double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};
enum class TQDZoomOperation { zoUndo, zoRedo, zoMouseWheel, zoZoom, zoZoomOff };
enum class TQDDisplayNavigateMode { nmZoom, nmPan };
enum class TQDDisplayDrawPart { ddpBackground, ddpFeatures, ddpText };
enum class TQDViewAlign : std::uint8_t { vaTop, vaBottom, vaLeft, vaRight };
// GetAlign's answer for the data view.
constexpr std::uint8_t QDDataViewAlign = 4;
enum class TQDDisplayZoomMode { zmBoth, zmXAxis, zmYAxis };
enum class TQDToolBarHostView { thvDisplay, thvDataView };

template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDDisplayNavigateMode>();
template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDViewAlign>();
template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDDisplayZoomMode>();
template <>
const TQDEnumTypeInfo& EnumTypeInfo<TQDToolBarHostView>();

class TQDDataDisplay;
class TQDDisplayAxis;  // the axes (views that scale the data) derive from TQDOptionalView
class TQDDisplayToolBar;
class TQDDisplayZoom;
class TQDDisplayZoomList;
class TQDAxisZoomList;
class TQDChannelMouseHitPoint;
class TZKComponentElements;

// Groups sub-objects for a property editor; carries no behaviour.
using TZKPropertyExpandEvent = std::function<void(TZKPersistent* Sender1, TZKPersistent* Sender2)>;

using TQDZoomChangedEvent =
    std::function<void(kv::platform::Persistent* Sender, TQDZoomOperation ZoomOperation, TQDRealRanges ZoomValues)>;
using TQDDataToolTipEvent = std::function<void(kv::platform::Persistent* Sender, kv::platform::TPoint MousePoint,
                                               TQDRealPoint DataPoint, std::string& Text)>;

// The window events a display stores like any control's. Nothing in this
// system drags or docks, so the drag and dock events are stored only.
using TQDControlNotifyEvent = std::function<void(kv::platform::Persistent* Sender)>;
using TQDMouseEvent = std::function<void(kv::platform::Persistent* Sender, kv::platform::TMouseButton Button,
                                         kv::platform::TShiftState Shift, int X, int Y)>;
using TQDMouseMoveEvent =
    std::function<void(kv::platform::Persistent* Sender, kv::platform::TShiftState Shift, int X, int Y)>;
using TQDKeyEvent = std::function<void(kv::platform::Persistent* Sender, int& Key, kv::platform::TShiftState Shift)>;
using TQDKeyPressEvent = std::function<void(kv::platform::Persistent* Sender, char16_t& Key)>;
using TQDContextPopupEvent =
    std::function<void(kv::platform::Persistent* Sender, kv::platform::TPoint MousePos, bool& Handled)>;
using TQDDragDropEvent =
    std::function<void(kv::platform::Persistent* Sender, kv::platform::Persistent* Source, int X, int Y)>;
using TQDDragOverEvent = std::function<void(kv::platform::Persistent* Sender, kv::platform::Persistent* Source, int X,
                                            int Y, int State, bool& Accept)>;
using TQDEndDragEvent =
    std::function<void(kv::platform::Persistent* Sender, kv::platform::Persistent* Target, int X, int Y)>;
using TQDStartDragEvent = std::function<void(kv::platform::Persistent* Sender, kv::platform::Persistent*& DragObject)>;

// ---- Components and views ----------------------------------------------------------

// A part of the display that receives the mouse: views and toolbars. Creating
// one appends it to its display's component list; destroying removes it.
class TQDDisplayComponent : public TZKPersistent {
public:
    explicit TQDDisplayComponent(TQDDataDisplay* ADisplay);
    ~TQDDisplayComponent() override;
    KV_DECLARE_CLASS()

    TQDDataDisplay* Display() const { return FDisplay; }
    virtual kv::platform::TRect GetDrawRect() const { throw EAbstractError(); }
    virtual void SetDrawRect(const kv::platform::TRect&) {}
    virtual bool IsVisible() const { return true; }
    virtual void MouseMove(kv::platform::TShiftState Shift, int X, int Y, bool& Handled);
    virtual void MouseDown(kv::platform::TMouseButton, kv::platform::TShiftState, int /*X*/, int /*Y*/, bool /*InRect*/,
                           bool& /*Handled*/)
    {
    }
    virtual void MouseUp(kv::platform::TMouseButton, kv::platform::TShiftState, int /*X*/, int /*Y*/, bool /*InRect*/)
    {
    }
    virtual void DisplayMouseLeave();
    virtual void DisplayMouseEnter() {}
    virtual void MouseLeaveView() {}
    virtual void MouseEnterView() {}
    virtual void MouseWheelDown(kv::platform::TShiftState, kv::platform::TPoint&) {}
    virtual void MouseWheelUp(kv::platform::TShiftState, kv::platform::TPoint&) {}
    // Toolbars are routed before the other components.
    virtual bool IsToolBar() const { return false; }
    bool MouseIsInView() const { return FMouseIsInView; }

protected:
    bool FMouseIsInView = false;
    TQDDataDisplay* FDisplay;
};

// A rectangle of the display that the layout places. Creating one also
// appends it to the display's view list. Width and Height are one pixel less
// than the rectangle's extent.
class TQDDisplayView : public TQDDisplayComponent {
public:
    explicit TQDDisplayView(TQDDataDisplay* ADisplay);
    ~TQDDisplayView() override;
    KV_DECLARE_CLASS()

    kv::platform::TRect GetDrawRect() const override;
    void SetDrawRect(const kv::platform::TRect& ARect) override { FDrawRect = ARect; }
    bool IsVisible() const override { return GetHeight() >= 1 && GetWidth() > 0; }
    // The size the view wants: cx on a left or right edge, cy on a top or bottom edge.
    virtual kv::platform::TSize GetDefaultRect() { throw EAbstractError(); }
    virtual int GetStartMargin() { return 0; }
    virtual int GetEndMargin() { return 0; }
    // A TQDViewAlign value, or QDDataViewAlign for the data view.
    virtual std::uint8_t GetAlign() const { throw EAbstractError(); }
    virtual int GetLeft() const { return FDrawRect.Left; }
    virtual int GetTop() const { return FDrawRect.Top; }
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual void InvalidateView();
    virtual bool IsVisibleForced() const { return true; }
    virtual double GetIntValueAt(int /*X*/, int /*Y*/) { return -1000.0; }
    virtual double GetMinValue() { return 0.0; }
    virtual double GetMaxValue() { return 0.0; }
    virtual void Draw(TQDDisplayDrawPart, kv::platform::TCanvas&, bool /*Vertical*/, bool /*Printing*/) {}
    virtual void DrawEx(TQDDisplayDrawPart, kv::platform::TCanvas&, bool /*Vertical*/) {}
    // The rubber band of a zoom drag (spelled so: descendants override it).
    virtual void DrawMouseSelction(kv::platform::TCanvas& ACanvas);

    TQDRealPoint FValuePoint;
    std::vector<double> FZValues;
    bool FLeftMouseDown = false;
    kv::platform::TPoint FCurrentMousePoint;
    kv::platform::TPoint FLeftMouseDownPoint;

protected:
    kv::platform::TRect FDrawRect;
};

class TQDDisplayViewBackground;
class TQDDisplayViewSize;

// A view with a background setting.
class TQDCustomColorDisplayView : public TQDDisplayView {
public:
    explicit TQDCustomColorDisplayView(TQDDataDisplay* ADisplay);
    ~TQDCustomColorDisplayView() override;
    KV_DECLARE_CLASS()
    TQDDisplayViewBackground* GetBackground() const { return FBackground.get(); }
    void SetBackground(TQDDisplayViewBackground* AValue);

protected:
    kv::platform::Owned<TQDDisplayViewBackground> FBackground;
};

// A view with a size setting and an edge to align to.
class TQDCustomSizeDisplayView : public TQDCustomColorDisplayView {
public:
    explicit TQDCustomSizeDisplayView(TQDDataDisplay* ADisplay);
    ~TQDCustomSizeDisplayView() override;
    KV_DECLARE_CLASS()
    TQDDisplayViewSize* GetViewSize() const { return FViewSize.get(); }
    void SetViewSize(TQDDisplayViewSize* AValue);
    std::uint8_t GetAlign() const override { return static_cast<std::uint8_t>(FAlign); }
    TQDViewAlign GetAlignValue() const { return FAlign; }
    // Under the write section.
    void SetAlignValue(TQDViewAlign AValue);
    // Stores the alignment; a change relayouts the display.
    virtual void SetAlign(TQDViewAlign AValue);

protected:
    kv::platform::Owned<TQDDisplayViewSize> FViewSize;
    TQDViewAlign FAlign = TQDViewAlign::vaTop;
};

// A view with a Visible switch: the title, the legend and every axis.
class TQDOptionalView : public TQDCustomSizeDisplayView {
public:
    explicit TQDOptionalView(TQDDataDisplay* ADisplay);
    KV_DECLARE_CLASS()
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool AValue);
    bool IsVisible() const override { return GetHeight() >= 1 && GetWidth() >= 1 && FVisible; }
    bool IsVisibleForced() const override { return IsVisible(); }

protected:
    bool FVisible = true;
};

// Not owning lists, in layout and drawing order.
class TQDDisplayViews {
public:
    int Add(TQDDisplayView* AView);
    void Remove(TQDDisplayView* AView);
    // Moves the view to the end.
    void Reassign(TQDDisplayView* AView);
    int AddAfter(TQDDisplayView* AExisting, TQDDisplayView* AView);
    void AddBefore(TQDDisplayView* AExisting, TQDDisplayView* AView);
    int Count() const { return static_cast<int>(FItems.size()); }
    TQDDisplayView* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)); }
    int IndexOf(const TQDDisplayView* AView) const;

private:
    std::vector<TQDDisplayView*> FItems;
};

class TQDDisplayComponents {
public:
    int Add(TQDDisplayComponent* AComponent);
    void Remove(TQDDisplayComponent* AComponent);
    int Count() const { return static_cast<int>(FItems.size()); }
    TQDDisplayComponent* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)); }

private:
    std::vector<TQDDisplayComponent*> FItems;
};

// Not owning: every axis adds itself to its display's lists.
using TQDDisplayAxisList = std::vector<TQDDisplayAxis*>;

// ---- The display ------------------------------------------------------------------------

class TQDDataDisplay : public TZKControlDrawLayer, public kv::platform::TWindow {
public:
    explicit TQDDataDisplay(kv::platform::Component* AOwner);
    ~TQDDataDisplay() override;
    KV_DECLARE_CLASS()

    void BeforeDestruction() override;
    void Loaded() override;

    // Bounds of the window; a change of width or height relayouts.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    int PlotWidth() const { return FPrinting ? FPrintSize.cx : Width(); }
    int PlotHeight() const { return FPrinting ? FPrintSize.cy : Height(); }
    TQDDisplayViews& Views() { return FViews; }
    TQDDisplayComponents& Components() { return FComponents; }
    TQDDisplayAxisList& Axes() { return FAxes; }
    TQDDisplayAxisList& XAxes() { return FXAxes; }
    TQDDisplayAxisList& YAxes() { return FYAxes; }
    TBJBasicBitmap& BkgBitmap() { return FBkgBitmap; }
    bool NeedsRecalc() const { return FNeedsRecalc; }
    bool Printing() const { return FPrinting; }
    bool MouseIsIn() const { return FMouseIsIn; }

    // Published properties.
    kv::platform::TColor GetColor() const { return FColor; }
    void SetColor(kv::platform::TColor AValue);
    TQDDisplayToolBar* GetToolBar() const { return FToolBar.get(); }
    void SetToolBar(TQDDisplayToolBar* AValue);
    TQDDisplayZoom* GetZooming() const { return FZooming.get(); }
    void SetZooming(TQDDisplayZoom* AValue);
    TZKComponentElements* GetElements() const { return FElements.get(); }
    void SetElements(TZKComponentElements* AValue);
    kv::platform::TCursor GetCursor() const { return FCursor; }
    void SetCursor(kv::platform::TCursor AValue);
    TQDDisplayNavigateMode GetNavigateMode() const { return FNavigateMode; }
    void SetNavigateMode(TQDDisplayNavigateMode AValue);
    int GetWidth() const { return Width(); }
    void SetWidth(int AValue) { SetBounds(Left(), Top(), AValue, Height()); }
    int GetHeight() const { return Height(); }
    void SetHeight(int AValue) { SetBounds(Left(), Top(), Width(), AValue); }
    int GetLeft() const { return Left(); }
    void SetLeft(int AValue) { SetBounds(AValue, Top(), Width(), Height()); }
    int GetTop() const { return Top(); }
    void SetTop(int AValue) { SetBounds(Left(), AValue, Width(), Height()); }
    // Where the form holding the display lays it out; the display itself
    // only stores it.
    kv::platform::TAlign GetAlign() const { return FAlign; }
    void SetAlign(kv::platform::TAlign AValue) { FAlign = AValue; }
    int GetTabOrder() const { return FTabOrder; }
    void SetTabOrder(int AValue) { FTabOrder = AValue; }
    // The edges the display keeps its distance to (bits: akLeft, akTop,
    // akRight, akBottom); stored for the form, [akLeft, akTop] by default.
    std::uint8_t GetAnchors() const { return FAnchors; }
    void SetAnchors(std::uint8_t AValue) { FAnchors = AValue; }
    // A component of the display's owner, by name: a freed or renamed one
    // reads as none.
    kv::platform::Component* GetPopupMenu() const;
    void SetPopupMenu(kv::platform::Component* AValue);
    // Limits SetBounds keeps the size within (0: none).
    kv::platform::TSizeConstraints* GetConstraints() const { return FConstraints.get(); }
    void SetConstraints(kv::platform::TSizeConstraints* AValue)
    {
        if (AValue && AValue != FConstraints.get())
            FConstraints->Assign(AValue);
    }

    TQDControlNotifyEvent OnClick, OnDblClick;
    TQDMouseEvent OnMouseDown, OnMouseUp;
    TQDMouseMoveEvent OnMouseMove;
    TQDKeyEvent OnKeyDown, OnKeyUp;
    TQDKeyPressEvent OnKeyPress;
    TQDContextPopupEvent OnContextPopup;
    TQDDragDropEvent OnDragDrop;
    TQDDragOverEvent OnDragOver;
    TQDEndDragEvent OnEndDock, OnEndDrag;
    TQDStartDragEvent OnStartDock, OnStartDrag;
    bool GetTabStop() const { return FTabStop; }
    void SetTabStop(bool AValue);
    bool GetHold() const { return FHold; }
    // Under the stop section; a change takes in held data and repaints.
    void SetHold(bool AValue);
    // After each change of Hold, whoever made it (a toolbar button, a print
    // or save, a zoom), outside the lock; not stored. A control that shows
    // the hold follows it from here.
    TQDControlNotifyEvent OnHoldChanged;

    TQDZoomChangedEvent OnZoomChanged;
    TQDDataToolTipEvent OnDataToolTip;
    // The slot behind "_ToolBar" (descendants publish "_XAxis", "_YAxis" ... over it).
    TZKPropertyExpandEvent FPropertyExpand;

    bool CanZoomIn() { return GetCanZoomIn(); }
    bool CanZoomOut() { return GetCanZoomOut(); }
    bool CanUndoZoom() const;
    bool CanRedoZoom() const;
    // Undo and redo entries held (for tests and the toolbar).
    TQDDisplayZoomList& UndoList() { return *FUndoList; }
    TQDDisplayZoomList& RedoList() { return *FRedoList; }

    void InvalidateRefresh();
    void PostRefresh() { FRefreshImage = true; }
    // Takes in new data now and repaints when anything changed.
    void RefreshView();
    void SetToolTipText(const std::string& AValue);
    const std::string& GetToolTipText() const { return FNewToolTipText; }
    // The marker and label of the data point under the mouse.
    void DrawHitPointLabel(kv::platform::TCanvas& ACanvas, kv::platform::TPoint APoint,
                           TQDChannelMouseHitPoint& AHitPoint);
    // Places every view (the descendant's DrawAll runs it while NeedsRecalc).
    void RecalcLayout();
    // A toolbar or axis button replaced the visible cursor (restored on leaving).
    void SetToolCursor(kv::platform::TCursor ACursor);
    // Back to the user's cursor when a tool had replaced it.
    void RestoreCursor();

    // Virtual operations (see the class comment for the abstract ones).
    virtual void NotifyLayerChange();
    virtual void NotifyLayerInvalidate() { Invalidate(); }
    virtual void NotifyLayerRepaint() { Invalidate(); }
    virtual void ForceRedraw() { InvalidateRefresh(); }
    virtual void InvalidateLayout();
    virtual void ImageGeometryChanged() {}
    virtual void PaintCached(kv::platform::TCanvas& ACanvas, const kv::platform::TRect& APaintRect,
                             const QRegion& ARegion);
    virtual std::string FormatPointLabel(const std::string&) { throw EAbstractError(); }
    virtual bool UpdateData() { throw EAbstractError(); }
    virtual kv::platform::TCanvas& GetBackgroundCanvas() { return FBkgBitmap.Canvas(); }
    virtual void ShowPropertiesDialog(int /*Page*/, int /*ItemIndex*/) {}
    virtual void ShowPropertiesPage(int /*Index*/) {}
    virtual int GetAxisPageIndex(TQDDisplayAxis*) { return 0; }
    virtual int GetXAxisIndex(TQDDisplayAxis*) { return 0; }
    virtual TQDDisplayAxis* GetXAxisByIndex(int) { return nullptr; }
    virtual int GetYAxisIndex(TQDDisplayAxis*) { return 0; }
    virtual TQDDisplayAxis* GetYAxisByIndex(int) { return nullptr; }
    virtual void HighlightingChanged() { throw EAbstractError(); }
    virtual void GetHitPointText(std::string&) { throw EAbstractError(); }
    virtual void GetHitPointLabelText(std::string& AText) { GetHitPointText(AText); }
    virtual void ZoomAtPoint(kv::platform::TPoint, double /*FactorX*/, double /*FactorY*/) { throw EAbstractError(); }
    virtual void ShowSetupDialog() { ShowPropertiesDialog(0, 0); }
    virtual bool GetCanZoomIn() { return true; }
    virtual bool GetCanZoomOut() { return true; }
    virtual double GetXMin() { throw EAbstractError(); }
    virtual double GetXMax() { throw EAbstractError(); }
    virtual double GetYMin() { throw EAbstractError(); }
    virtual double GetYMax() { throw EAbstractError(); }
    virtual TQDDisplayAxis* GetDefaultXAxis() { throw EAbstractError(); }
    virtual TQDDisplayAxis* GetDefaultYAxis() { throw EAbstractError(); }
    virtual void ZoomToRanges(TQDZoomOperation, bool /*Data*/, double, double, double, double)
    {
        throw EAbstractError();
    }
    virtual void ResetAxisZoom() { throw EAbstractError(); }
    virtual void PushZoomUndo(bool AFromWheel);
    virtual void MouseEnter() override;
    virtual void MouseLeave() override;
    virtual void GetPrintTitle(std::string& ATitle) { ATitle = "Unknown"; }
    // Renders at Width × Height (rounded) onto the painter at (0, 0).
    virtual void DrawToGraphics(QPainter& AGraphics, double AScaleX, double AScaleY, double AWidth, double AHeight);
    // Composites the rendered display "over" a 32-bit ARGB buffer at (X, Y).
    virtual void DrawToBuffer(int X, int Y, double AWidth, double AHeight, std::uint8_t* ABuffer, int ABufferWidth,
                              int ABufferHeight);
    // Draws the whole picture afresh at PlotWidth × PlotHeight (Printing True).
    virtual void DrawToCanvas(kv::platform::TCanvas& ACanvas);
    virtual void DrawAll(kv::platform::TCanvas&, const kv::platform::TRect& /*PaintRect*/, bool /*Printing*/,
                         const QRegion& /*Region*/)
    {
        throw EAbstractError();
    }
    virtual void SetZoomState(TQDAxisZoomList&, bool /*Redo*/) { throw EAbstractError(); }
    virtual std::unique_ptr<TQDAxisZoomList> GetZoomState() { throw EAbstractError(); }
    virtual bool IsZoomed();
    virtual void Print();
    virtual TQDDisplayView* GetDataView() { throw EAbstractError(); }
    virtual bool GetIsVertical() { return false; }
    virtual int GetColorChannelIndex(TQDDisplayView*) { return 0; }
    virtual void DoColorChannelClick(int) {}
    void ZoomOff();
    void ZoomBy(double AValue) { ZoomBy(AValue, true); }
    void ZoomBy(double AValue, bool ASaveHistory) { ZoomBy(AValue, AValue, ASaveHistory); }
    void ZoomBy(double AXValue, double AYValue) { ZoomBy(AXValue, AYValue, true); }
    virtual void ZoomBy(double, double, bool) { throw EAbstractError(); }
    void ZoomTo(double AXMin, double AXMax, double AYMin, double AYMax) { ZoomTo(AXMin, AXMax, AYMin, AYMax, true); }
    virtual void ZoomTo(double, double, double, double, bool) { throw EAbstractError(); }
    void ZoomToData(double AXMin, double AXMax, double AYMin, double AYMax)
    {
        ZoomToData(AXMin, AXMax, AYMin, AYMax, true);
    }
    virtual void ZoomToData(double, double, double, double, bool) { throw EAbstractError(); }
    virtual void UndoZoom();
    virtual void RedoZoom();
    virtual void ClearZoomUndo();

    // Outputs (each draws afresh through DrawToCanvas). The four below raise
    // SQDDisplayBusy and produce nothing while another thread's stop section
    // keeps the write section from being granted; the two saves raise
    // SQDDisplayEmpty, writing nothing, for a display without area.
    void CopyToClipboard();
    void CopyToBitmap(kv::platform::TBitmap& ABitmap);
    void SaveToBitmap(const std::string& AFileName);
    void SaveToJpeg(const std::string& AFileName);

    // Drawing the display as a layer of another surface.
    void DoDraw(kv::platform::TCanvas& ACanvas, std::uint32_t AWidth, std::uint32_t AHeight, float AXCoeff,
                float AYCoeff, bool AContoursOnly) override;
    TZKDrawLayerOperations GetOperations() const override { return TZKControlDrawLayer::GetOperations() | 2; }

    // Reports a zoom: relayouts, then OnZoomChanged with the visible ranges
    // (also called by the axes' own zoom buttons and wheel).
    void DoZoomChanged(TQDZoomOperation AOperation);

protected:
    // The current picture of the whole display at Width × Height, drawn afresh.
    QImage RenderPicture();
    QImage PictureToSave();

    // Window events.
    void Paint(kv::platform::TCanvas& ACanvas, const kv::platform::TRect& APaintRect, const QRegion& ARegion) override;
    void MouseDown(kv::platform::TMouseButton, kv::platform::TShiftState, int X, int Y) override;
    void MouseMove(kv::platform::TShiftState, int X, int Y) override;
    void MouseUp(kv::platform::TMouseButton, kv::platform::TShiftState, int X, int Y) override;
    void MouseWheelDown(kv::platform::TShiftState, kv::platform::TPoint) override;
    void MouseWheelUp(kv::platform::TShiftState, kv::platform::TPoint) override;
    void KeyPress(char16_t& AKey) override;
    void KeyDown(int& AKey, kv::platform::TShiftState AShift) override;
    void KeyUp(int& AKey, kv::platform::TShiftState AShift) override;
    void DblClick() override;
    // A descendant's focus frame is part of the cached picture: drawn afresh,
    // the picture gains or loses it with the focus.
    void FocusChanged(bool) override { InvalidateRefresh(); }
    void Resized() override;
    void MouseLeaveTimer();
    void MouseWheel(bool ADown, kv::platform::TShiftState AShift, kv::platform::TPoint APoint);

    TBJBasicBitmap FBkgBitmap;
    TQDDisplayViews FViews;
    TQDDisplayAxisList FAxes, FXAxes, FYAxes;
    TQDDisplayComponents FComponents;
    bool FNeedsRecalc = true;
    kv::platform::TColor FColor = kv::platform::clBlack;
    bool FPrinting = false;
    kv::platform::TSize FPrintSize;
    bool FMouseIsIn = false;
    kv::platform::Owned<TQDDisplayToolBar> FToolBar;
    std::unique_ptr<kv::platform::TTimer> FMouseTimer;
    std::unique_ptr<TQDDisplayZoomList> FUndoList, FRedoList;
    kv::platform::TCursor FCursor = kv::platform::crDefault;
    bool FToolCursorChanged = false;
    kv::platform::Owned<TQDDisplayZoom> FZooming;
    kv::platform::Owned<TZKComponentElements> FElements;
    bool FWasMouseWheel = false;
    TQDDisplayNavigateMode FNavigateMode = TQDDisplayNavigateMode::nmZoom;
    bool FHold = false;
    bool FRefreshImage = true;
    bool FHasNewToolTipText = false;
    std::string FNewToolTipText;
    bool FTabStop = true;
    kv::platform::TAlign FAlign = kv::platform::alNone;
    std::uint8_t FAnchors = 3;
    std::string FPopupMenu;
    kv::platform::Owned<kv::platform::TSizeConstraints> FConstraints{
        kv::platform::Construct<kv::platform::TSizeConstraints>()};
    int FTabOrder = -1;
    kv::platform::TSize FLastSize{-1, -1};
};

// Puts the display's Hold back to the value it had when the scope ends,
// whichever way it ends (an output that failed included).
class TQDHoldRestorer {
public:
    TQDHoldRestorer(TQDDataDisplay& ADisplay, bool AHold) : FDisplay(ADisplay), FHold(AHold) {}
    TQDHoldRestorer(const TQDHoldRestorer&) = delete;
    TQDHoldRestorer& operator=(const TQDHoldRestorer&) = delete;
    ~TQDHoldRestorer();

private:
    TQDDataDisplay& FDisplay;
    bool FHold;
};
