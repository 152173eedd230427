#pragma once
// The level scale: a colour bar beside the data view with an axis of level
// values, a caption ("Levels") that works as a button and a track line at
// the level under the pointer. It owns the level-to-colour mapping that
// the waterfall's image uses too (ValueToColorGBR), so bar and image agree.
//
// Its owner hands it three callbacks: the current minimum and maximum level
// and the level at a point of the data view.
//
// Main thread only, except ValueToColor, ValueToColorGBR and GetPalette,
// which read only GrayScale and Colors and take no lock.
#include <functional>
#include <string>

#include "display/axes/QDAxis.h"
#include "display/levels/QDLevelColors.h"
#include "display/scope/QDScopeSettings.h"

using TQDLevelFunc = std::function<double()>;
using TQDGetValueAtFunc = std::function<double(int X, int Y)>;

class TQDBasicLevelDisplayLevelView;

class TQDLevelDisplayColor : public TZKCollectionItem {
public:
    explicit TQDLevelDisplayColor(kv::platform::Collection* ACollection) : TZKCollectionItem(ACollection) {}
    KV_DECLARE_CLASS()
    kv::platform::TColor GetColor() const { return FColor; }
    void SetColor(kv::platform::TColor AValue);

private:
    friend class TQDLevelDisplayColors;
    kv::platform::TColor FColor = kv::platform::clBlack;
};

class TQDLevelDisplayColors : public TZKCollection {
public:
    explicit TQDLevelDisplayColors(TQDBasicLevelDisplayLevelView* AOwner);
    KV_DECLARE_CLASS()
    TQDLevelDisplayColor* Add() { return static_cast<TQDLevelDisplayColor*>(TZKCollection::Add()); }
    TQDLevelDisplayColor* Items(int AIndex) const
    {
        return static_cast<TQDLevelDisplayColor*>(TZKCollection::Items(AIndex));
    }
    // A new item takes the least-used colour of the default list.
    void ItemAdded(kv::platform::CollectionItem* AItem) override;
    // Any change of an item redraws the display in full and relayouts it.
    void ColorsChanged();

private:
    TQDBasicLevelDisplayLevelView* FOwner;
};

class TQDBasicLevelAxis : public TZKPersistent {
public:
    TQDBasicLevelAxis(TQDBasicLevelDisplayLevelView* ALevelView);
    KV_DECLARE_CLASS()

    void DoChange() override;
    void DefineProperties(kv::platform::Filer& AFiler) override;

    kv::platform::TColor GetColor() const { return FColor; }
    void SetColor(kv::platform::TColor AValue) { FLock->Setter(FColor, AValue); }
    kv::platform::TFont* GetFont() const { return FFont.get(); }
    void SetFont(kv::platform::TFont* AValue) { FFont->Assign(AValue); }
    std::int32_t GetPrecision() const { return FPrecision; }
    void SetPrecision(std::int32_t AValue) { FLock->SetterMinMax(FPrecision, AValue, 0, 18); }
    bool GetFixedPrecision() const { return FFixedPrecision; }
    void SetFixedPrecision(bool AValue) { FLock->Setter(FFixedPrecision, AValue); }
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool AValue) { FLock->Setter(FVisible, AValue); }
    TQDScaleMode GetScaleMode() const { return FScaleMode; }
    void SetScaleMode(TQDScaleMode AValue);

protected:
    TQDBasicLevelDisplayLevelView* FLevelView;
    kv::platform::TColor FColor = kv::platform::clWhite;
    kv::platform::Owned<kv::platform::TFont> FFont;
    std::int32_t FPrecision = 3;
    bool FFixedPrecision = false;
    bool FVisible = true;
    TQDScaleMode FScaleMode = TQDScaleMode::smLinear;
};

class TQDLevelAxis : public TQDBasicLevelAxis {
public:
    using TQDBasicLevelAxis::TQDBasicLevelAxis;
    KV_DECLARE_CLASS()

    bool GetAutoscale() const { return FAutoscale; }
    void SetAutoscale(bool AValue) { FLock->Setter(FAutoscale, AValue); }
    std::int32_t GetMin() const { return FMin; }
    void SetMin(std::int32_t AValue) { FLock->Setter(FMin, AValue); }
    std::int32_t GetMax() const { return FMax; }
    void SetMax(std::int32_t AValue) { FLock->Setter(FMax, AValue); }
    const TQDCustomAxisLabelEvent& GetOnCustomLabel() const { return FOnCustomLabel; }
    void SetOnCustomLabel(TQDCustomAxisLabelEvent AValue);
    // Write-only: a custom label handler's text for the tick it was asked about.
    void SetTickText(const std::string& AValue);

    bool FNewText = false;
    std::string FNewTickText;

private:
    bool FAutoscale = true;
    std::int32_t FMin = 0;
    std::int32_t FMax = 1000;
    TQDCustomAxisLabelEvent FOnCustomLabel;
};

class TQDBasicLevelDisplayLabel : public TQDBasicOptionalLabel {
public:
    using TQDBasicOptionalLabel::TQDBasicOptionalLabel;
    KV_DECLARE_CLASS()
};

// The caption: bold 10 points.
class TQDLevelDisplayLabel : public TQDBasicLevelDisplayLabel {
public:
    TQDLevelDisplayLabel(kv::platform::Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange);
    KV_DECLARE_CLASS()
    const std::string& GetText() const { return FText; }
    void SetText(const std::string& AValue) { FLock->Setter(FText, AValue); }

private:
    std::string FText;
};

class TQDBasicLevelDisplayLevelView : public TQDTrackingOptionalAxis {
public:
    TQDBasicLevelDisplayLevelView(TQDDataDisplay* ADataDisplay, TQDLevelFunc AMinFunc, TQDLevelFunc AMaxFunc,
                                  TQDGetValueAtFunc AGetValueAtFunc);
    ~TQDBasicLevelDisplayLevelView() override;
    KV_DECLARE_CLASS()

    // The mapping (AValue above the minimum, AMaxValue the range width).
    kv::platform::TColor ValueToColor(double AValue, double AMaxValue);
    virtual kv::platform::TColor DefaultValueToColor(double AValue, double AMaxValue)
    {
        return QDDefaultValueToColor(AValue, AMaxValue);
    }
    virtual TQDViewButtonSettings* GetButtonSettings() { throw EAbstractError(); }
    virtual kv::platform::TColor ValueToColorGBR(double AValue, double AMaxValue)
    {
        return QDSwapRedBlue(ValueToColor(AValue, AMaxValue));
    }
    // What the mapping reads (grey, the colours resolved to RGB), for a
    // colour table that maps many values at once. A descendant that replaces
    // DefaultValueToColor or ValueToColorGBR answers false: then every value
    // goes through ValueToColorGBR.
    virtual bool GetPalette(TQDLevelPalette& APalette);
    virtual TQDBasicLevelAxis* GetAxis() { throw EAbstractError(); }
    virtual std::string GetLabelText() { throw EAbstractError(); }

    int GetBarWidth() const { return FBarWidth; }
    void SetBarWidth(int AValue);
    bool GetGrayScale() const { return FGrayScale; }
    void SetGrayScale(bool AValue);
    TQDLevelDisplayColors* GetColors() const { return FColors.get(); }
    void SetColors(TQDLevelDisplayColors* AValue) { FColors->Assign(AValue); }
    double GetCurrentLevelValue() const { return FCurrentLevelValue; }

    // The owner's data moved under the pointer: reads the level there again.
    void MainViewScrolled(bool AForceInvalidate);
    // Updates the caption button's hover state at (X, Y).
    void ButtonHitTest(int X, int Y, bool AForceInvalidate);
    bool LabelButtonShown() const { return FLabelButtonShown; }
    // The caption's rectangle (empty when the caption is hidden).
    kv::platform::TRect CaptionRect();

    // View and axis operations.
    kv::platform::TSize GetDefaultRect() override;
    void MouseMove(kv::platform::TShiftState Shift, int X, int Y, bool& Handled) override;
    void MouseDown(kv::platform::TMouseButton Button, kv::platform::TShiftState Shift, int X, int Y, bool InRect,
                   bool& Handled) override;
    void MouseUp(kv::platform::TMouseButton Button, kv::platform::TShiftState Shift, int X, int Y,
                 bool InRect) override;
    void DisplayMouseLeave() override;
    void Draw(TQDDisplayDrawPart APart, kv::platform::TCanvas& ACanvas, bool AVertical, bool APrinting) override;
    void DrawEx(TQDDisplayDrawPart APart, kv::platform::TCanvas& ACanvas, bool AVertical) override;
    TQDScaleMode GetScaleMode() override { return GetAxis()->GetScaleMode(); }
    int GetSizeWidth() override;
    double GetRangeWidth(bool ALog) override;
    int GetLabelExtent() override;
    int GetLabelSpacing() override;
    kv::platform::TFont* GetAxisFont() override { return GetAxis()->GetFont(); }
    int GetTickLength() override { return FBarWidth; }
    void GetTickText(std::string& AText, double AValue) override;
    double GetStep() override;
    void TicksChanged() override { FValidStep = false; }
    bool IsVertical() override;

    // The label text of a tick ("%.Nf", N from the axis' precision and the
    // range); exponent notation when that is shorter and the fixed text is
    // wider than LabelWidthLimit.
    virtual std::string TickText(double AValue);

protected:
    // Length of the bar along the data view minus one (the last level index).
    int BarLength();
    // The widest label that fits: beside the data view, what is left of half
    // the control's width after the bar, the gaps and the caption.
    int LabelWidthLimit();
    void DrawTicks(kv::platform::TCanvas& ACanvas);
    // The depth of the view next to the data view is measured from this edge.
    void DrawAcross(kv::platform::TCanvas& ACanvas, int AAlongPos, int AFromDepth, int AToDepth);

    kv::platform::Owned<TQDLevelDisplayLabel> FLevelLabel;  // made by TQDDisplayLevelView
    int FBarWidth = 14;
    double FStep = 1.0;
    bool FGrayScale = false;
    TQDLevelFunc FMinFunc, FMaxFunc;
    TQDGetValueAtFunc FGetValueAtFunc;
    kv::platform::TPoint FOldMousePos{-10000, -10000};
    double FCurrentLevelValue = -10000000.0;
    int FTrackSize = 0;
    kv::platform::Owned<TQDLevelDisplayColors> FColors;
    // The bar's colours, one per line (main thread, while drawing).
    TQDLevelPalette FBarPalette;
    TQDLevelColorTable FBarColors;
    bool FLabelButtonShown = false;
    bool FLabelButtonDown = false;
    bool FDialogShown = false;
    kv::platform::TColor FMouseOverBorderColor = kv::platform::clLime;
    kv::platform::TColor FMouseOverButtonColor = kv::platform::clGreen;
    kv::platform::TColor FMouseDownBorderColor = kv::platform::clYellow;
    kv::platform::TColor FMouseDownButtonColor = kv::platform::clOlive;
};

class TQDAxisDisplayLevelView : public TQDBasicLevelDisplayLevelView {
public:
    TQDAxisDisplayLevelView(TQDDataDisplay* ADataDisplay, TQDLevelFunc AMinFunc, TQDLevelFunc AMaxFunc,
                            TQDGetValueAtFunc AGetValueAtFunc);
    ~TQDAxisDisplayLevelView() override;
    KV_DECLARE_CLASS()

    TQDBasicLevelAxis* GetAxis() override { return FAxis.get(); }
    TQDLevelAxis* GetLevelAxis() const { return FAxis.get(); }
    void SetLevelAxis(TQDLevelAxis* AValue) { FAxis->Assign(AValue); }
    // OnCustomLabel may replace the text (through Axis.TickText).
    std::string TickText(double AValue) override;
    // The slot behind "_Axis": groups the axis for a property editor; no behaviour.
    TZKPropertyExpandEvent FPropertyExpand;

private:
    kv::platform::Owned<TQDLevelAxis> FAxis;
};

class TQDDisplayLevelView : public TQDAxisDisplayLevelView {
public:
    TQDDisplayLevelView(TQDDataDisplay* ADataDisplay, TQDLevelFunc AMinFunc, TQDLevelFunc AMaxFunc,
                        TQDGetValueAtFunc AGetValueAtFunc);
    KV_DECLARE_CLASS()

    std::string GetLabelText() override { return FLevelLabel->GetText(); }
    TQDLevelDisplayLabel* GetLevelLabel() const { return FLevelLabel.get(); }
    void SetLevelLabel(TQDLevelDisplayLabel* AValue) { FLevelLabel->Assign(AValue); }
};
