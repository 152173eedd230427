#pragma once
// Shared by the display tests: one QApplication and the primitive tables
// for the whole program, and a small display with a data view, test views
// and two fake axes whose zoom windows the zoom operations scale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/scope/QDScope.h"
#include "display/scope/QDScopeSettings.h"
#include "display/toolbar/QDScopeToolBar.h"
#include "platform/gui/Dialogs.h"

namespace kv::display::test {

using namespace kv::platform;

// Pumps the application's queue until done() or a few seconds pass.
bool PumpUntil(const std::function<bool()>& done);
TColor PixelAt(const QImage& image, int x, int y);

// The view that shows the data: takes the remainder of the layout.
class TTestDataView : public TQDDisplayView {
public:
    using TQDDisplayView::TQDDisplayView;
    TSize GetDefaultRect() override { return {0, 0}; }
    std::uint8_t GetAlign() const override { return QDDataViewAlign; }
};

// An aligned view of a fixed depth with optional margins; records mouse calls.
class TTestView : public TQDOptionalView {
public:
    TTestView(TQDDataDisplay* ADisplay, TQDViewAlign AAlign, int ADepth, std::vector<std::string>* ALog = nullptr,
              std::string AName = "")
        : TQDOptionalView(ADisplay), Depth(ADepth), Log(ALog), Name(std::move(AName))
    {
        FAlign = AAlign;
    }
    TSize GetDefaultRect() override { return {Depth, Depth}; }
    int GetStartMargin() override { return StartMargin; }
    int GetEndMargin() override { return EndMargin; }
    void MouseMove(TShiftState s, int x, int y, bool& handled) override
    {
        if (Log)
            Log->push_back(Name);
        TQDOptionalView::MouseMove(s, x, y, handled);
    }
    int Depth;
    int StartMargin = 0, EndMargin = 0;
    std::vector<std::string>* Log;
    std::string Name;
};

// One fake axis: a zoom window over a full range of 0 .. 100.
struct TFakeAxis {
    double Min = 0, Max = 100;
    bool Zoomed = false;
};

class TTestDisplay : public TQDDataDisplay {
public:
    explicit TTestDisplay(Component* AOwner = nullptr);
    ~TTestDisplay() override;

    // Hooks the tests count and steer.
    int DrawAllCount = 0;
    int UpdateDataCount = 0;
    bool ThrowInDrawAll = false;
    TSize LastDrawSize;
    bool LastDrawPrinting = false;
    std::vector<TPoint> WheelPoints;
    std::vector<double> WheelFactors;
    std::vector<double> ZoomByFactors;
    std::string HitPointText = "12.5 Hz";
    // Drawn over the background by DrawAll when set.
    std::function<void(TCanvas&)> ExtraDraw;

    TTestDataView* DataView = nullptr;
    TFakeAxis XAxis, YAxis;

    void DrawAll(TCanvas& ACanvas, const TRect& APaintRect, bool APrinting, const QRegion& ARegion) override;
    bool UpdateData() override
    {
        ++UpdateDataCount;
        return false;
    }
    TQDDisplayView* GetDataView() override { return DataView; }
    void GetHitPointText(std::string& AText) override { AText = HitPointText; }
    void HighlightingChanged() override {}
    void ZoomAtPoint(TPoint APoint, double AFactorX, double AFactorY) override;
    void ZoomBy(double AX, double AY, bool ASaveHistory) override;
    using TQDDataDisplay::ZoomBy;
    void ResetAxisZoom() override { XAxis = YAxis = TFakeAxis{}; }
    double GetXMin() override { return XAxis.Min; }
    double GetXMax() override { return XAxis.Max; }
    double GetYMin() override { return YAxis.Min; }
    double GetYMax() override { return YAxis.Max; }
    TQDDisplayAxis* GetDefaultXAxis() override { return AxisId(0); }
    TQDDisplayAxis* GetDefaultYAxis() override { return AxisId(1); }
    std::unique_ptr<TQDAxisZoomList> GetZoomState() override;
    void SetZoomState(TQDAxisZoomList& AState, bool ARedo) override;

    // Reaches the protected window events.
    void SimMouseMove(int x, int y) { MouseMove(0, x, y); }
    void SimMouseDown(int x, int y) { MouseDown(mbLeft, ssLeft, x, y); }
    void SimMouseUp(int x, int y, TMouseButton b = mbLeft) { MouseUp(b, 0, x, y); }
    void SimDblClick() { DblClick(); }
    void SimKeyDown(int key) { KeyDown(key, 0); }
    void SimWheelDown(TPoint p) { MouseWheelDown(0, p); }
    void SimWheelUp(TPoint p) { MouseWheelUp(0, p); }
    void SimKey(char16_t c) { KeyPress(c); }
    void SimLeave() { MouseLeave(); }

    static TQDDisplayAxis* AxisId(int i);
};

// Dialogs that answer as the test says and remember what they were asked.
class AnsweringDialogs : public DialogService {
public:
    bool Accept = false;
    std::string FileName;
    FileDialogRequest LastSave;
    int Prints = 0;
    TColor ChosenColor = clNone;  // clNone: the colour dialog is cancelled
    TColor OfferedColor = clNone;
    bool OpenFile(QWidget*, FileDialogRequest&) override { return false; }
    bool SaveFile(QWidget*, FileDialogRequest& r) override
    {
        LastSave = r;
        r.FileName = FileName;
        return Accept;
    }
    bool Print(QWidget*, TPrinter&) override
    {
        ++Prints;
        return Accept;
    }
    bool ChooseFont(QWidget*, TFont&) override { return false; }
    bool ChooseColor(QWidget*, TColor& color) override
    {
        OfferedColor = color;
        if (ChosenColor == clNone)
            return false;
        color = ChosenColor;
        return true;
    }
    int ExecModal(QDialog&) override { return 0; }
};

// A display shown at 300 × 200 with its first paint done.
Owned<TTestDisplay> ShownDisplay(int width = 300, int height = 200);

}  // namespace kv::display::test
