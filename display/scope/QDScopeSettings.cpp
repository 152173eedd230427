/*
 * Gives each display settings object its published property table and routes edits back to the
 * owning display. Most setters write through the shared lock's Setter together with a callback
 * that asks the display to refresh or to redo its layout. The zoom part keeps per-axis range
 * snapshots in a capped undo stack that skips repeated states. The title view works out its depth
 * from its font or a fixed size, then draws its text centred along the edge it is aligned to. Each
 * StaticClassInfo chains to its parent's table, so inherited properties stay published.
 */
#include "display/scope/QDScopeSettings.h"

#include <algorithm>

using namespace kv::platform;

// Defined elsewhere; every color property below takes its default through it.
PropOptions QDColorOptions(TColor ADefault);

// ---- TQDDisplayPersistent -----------------------------------------------------------------

TQDDisplayPersistent::TQDDisplayPersistent(TQDDataDisplay* AOwner)
    : TZKPersistent(static_cast<TZKCustomControl*>(AOwner)), FOwner(AOwner)
{
}

const ClassInfo& TQDDisplayPersistent::StaticClassInfo()
{
    // A function-local static, so the table is built once, on the first call; C++ makes that first
    // initialization thread-safe.
    static const ClassInfo info =
        ClassBuilder<TQDDisplayPersistent>("TQDDisplayPersistent", TZKPersistent::StaticClassInfo()).Build();
    return info;
}

// ---- View settings ------------------------------------------------------------------------------

TQDDisplayViewBackground::TQDDisplayViewBackground(TQDDataDisplay* ADisplay)
    : TZKPersistent(static_cast<TZKCustomControl*>(ADisplay)), FDisplay(ADisplay)
{
}

const ClassInfo& TQDDisplayViewBackground::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayViewBackground>("TQDDisplayViewBackground", TZKPersistent::StaticClassInfo())
            .Property("Color", &TQDDisplayViewBackground::GetColor, &TQDDisplayViewBackground::SetColor,
                      QDColorOptions(clBlack))
            .Property("UseControlColor", &TQDDisplayViewBackground::GetUseControlColor,
                      &TQDDisplayViewBackground::SetUseControlColor, DefaultValue(1))
            .Build();
    return info;
}

void TQDDisplayViewBackground::SetColor(TColor AValue)
{
    // Only a redraw is asked for: colour does not change the view's size, unlike the size setters
    // below.
    FLock->Setter(FColor, AValue, [this] { FDisplay->InvalidateRefresh(); });
}

void TQDDisplayViewBackground::SetUseControlColor(bool AValue)
{
    FLock->Setter(FUseControlColor, AValue, [this] { FDisplay->InvalidateRefresh(); });
}

TQDDisplayViewSize::TQDDisplayViewSize(TQDDataDisplay* ADisplay)
    : TZKPersistent(static_cast<TZKCustomControl*>(ADisplay)), FDisplay(ADisplay)
{
}

const ClassInfo& TQDDisplayViewSize::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayViewSize>("TQDDisplayViewSize", TZKPersistent::StaticClassInfo())
            .Property("AutoSize", &TQDDisplayViewSize::GetAutoSize, &TQDDisplayViewSize::SetAutoSize, DefaultValue(1))
            .Property("Size", &TQDDisplayViewSize::GetSize, &TQDDisplayViewSize::SetSize, DefaultValue(100))
            .Build();
    return info;
}

void TQDDisplayViewSize::SetAutoSize(bool AValue)
{
    // Auto-sizing changes how much space the view takes, so the display layout is invalidated
    // rather than just redrawn.
    FLock->Setter(FAutoSize, AValue, [this] { FDisplay->InvalidateLayout(); });
}

void TQDDisplayViewSize::SetSize(std::uint32_t AValue)
{
    FLock->Setter(FSize, AValue, [this] { FDisplay->InvalidateLayout(); });
}

// ---- Button settings -------------------------------------------------------------------------------

TQDViewButtonSettings::TQDViewButtonSettings(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : TZKLockedPersistentNotify(AOwnerProperty, ALock, std::move(AOnChange))
{
}

const ClassInfo& TQDViewButtonSettings::StaticClassInfo()
{
    // An immediately invoked lambda, because the cursor options need TypeName and Idents set
    // before they are handed to Property.
    static const ClassInfo info = [] {
        PropOptions cursor = DefaultValue(crHandPoint);
        cursor.TypeName = "TCursor";
        cursor.Idents = CursorIdents();
        using T = TQDViewButtonSettings;
        return ClassBuilder<T>("TQDViewButtonSettings", TZKLockedPersistentNotify::StaticClassInfo())
            .Property("MouseOverBorderColor", &T::GetMouseOverBorderColor, &T::SetMouseOverBorderColor,
                      QDColorOptions(clLime))
            .Property("MouseOverColor", &T::GetMouseOverColor, &T::SetMouseOverColor, QDColorOptions(clGreen))
            .Property("MouseDownBorderColor", &T::GetMouseDownBorderColor, &T::SetMouseDownBorderColor,
                      QDColorOptions(clYellow))
            .Property("MouseDownColor", &T::GetMouseDownColor, &T::SetMouseDownColor, QDColorOptions(clOlive))
            .Property("Cursor", &T::GetCursor, &T::SetCursor, cursor)
            .Property("Enabled", &T::GetEnabled, &T::SetEnabled, DefaultValue(1))
            .Build();
    }();
    return info;
}

void TQDViewButtonSettings::SetCursor(TCursor AValue)
{
    // Only the field is written, under the write lock; no change callback or invalidation is
    // triggered here.
    auto section = FLock->WriteLock();
    FCursor = AValue;
}

const ClassInfo& TQDLegendViewButtonSettings::StaticClassInfo()
{
    using T = TQDLegendViewButtonSettings;
    static const ClassInfo info =
        ClassBuilder<T>("TQDLegendViewButtonSettings", TQDViewButtonSettings::StaticClassInfo())
            .Property("GlyphColor", &T::GetGlyphColor, &T::SetGlyphColor, QDColorOptions(clYellow))
            .Property("BorderColor", &T::GetBorderColor, &T::SetBorderColor, QDColorOptions(clGreen))
            .Property("ButtonColor", &T::GetButtonColor, &T::SetButtonColor, QDColorOptions(clBlack))
            .Property("DisabledColor", &T::GetDisabledColor, &T::SetDisabledColor, QDColorOptions(clGreen))
            .Build();
    return info;
}

// ---- Highlighting and hit point ----------------------------------------------------------------

TQDDisplayItemHighlighting::TQDDisplayItemHighlighting(TQDDataDisplay* ADisplay) : TQDDisplayPersistent(ADisplay) {}

const ClassInfo& TQDDisplayItemHighlighting::StaticClassInfo()
{
    using T = TQDDisplayItemHighlighting;
    static const ClassInfo info =
        ClassBuilder<T>("TQDDisplayItemHighlighting", TQDDisplayPersistent::StaticClassInfo())
            .Property("HiglightLegendButton", &T::GetHiglightLegendButton, &T::SetHiglightLegendButton, DefaultValue(1))
            .Property("HiglightFromLegend", &T::GetHiglightFromLegend, &T::SetHiglightFromLegend, DefaultValue(1))
            .Property("HiglightFromMouse", &T::GetHiglightFromMouse, &T::SetHiglightFromMouse, DefaultValue(1))
            .Property("Color", &T::GetColor, &T::SetColor, QDColorOptions(clLime))
            .Build();
    return info;
}

// Every highlighting property change ends in the owner's HighlightingChanged.
void TQDDisplayItemHighlighting::DoChange() { FOwner->HighlightingChanged(); }

TQDChannelMouseHitPoint::TQDChannelMouseHitPoint(TQDDataDisplay* ADisplay)
    : TQDDisplayPersistent(ADisplay),
      FPointLabel(
          Construct<TQDOptionalLabel>(this, FLock.get(), [this](Persistent*) { FOwner->HighlightingChanged(); }))
{
}

const ClassInfo& TQDChannelMouseHitPoint::StaticClassInfo()
{
    using T = TQDChannelMouseHitPoint;
    static const ClassInfo info =
        ClassBuilder<T>("TQDChannelMouseHitPoint", TQDDisplayPersistent::StaticClassInfo())
            .Property("Enabled", &T::GetEnabled, &T::SetEnabled, DefaultValue(1))
            .Property("Color", &T::GetColor, &T::SetColor, QDColorOptions(clRed))
            .Property("UseChannelColor", &T::GetUseChannelColor, &T::SetUseChannelColor, DefaultValue(1))
            .Property("PointLabel", &T::GetPointLabel, &T::SetPointLabel)
            .Build();
    return info;
}

void TQDChannelMouseHitPoint::DoChange() { FOwner->HighlightingChanged(); }

void TQDChannelMouseHitPoint::SetPointLabel(TQDOptionalLabel* AValue)
{
    // The owned label is kept, and values are copied into it. Null and the label itself are
    // skipped, but HighlightingChanged still runs in both cases.
    if (AValue && AValue != FPointLabel.get())
        FPointLabel->Assign(AValue);
    FOwner->HighlightingChanged();
}

// ---- Zoom settings and history ---------------------------------------------------------------------

TQDDisplayZoom::TQDDisplayZoom(TQDDataDisplay* AOwner) : TQDDisplayPersistent(AOwner) {}

const ClassInfo& TQDDisplayZoom::StaticClassInfo()
{
    // The zoom flags are bare bool fields with no getters or setters, so their PropInfo entries
    // are built by hand with member pointers instead of going through ClassBuilder::Property.
    static const ClassInfo info = [] {
        ClassInfo info =
            ClassBuilder<TQDDisplayZoom>("TQDDisplayZoom", TQDDisplayPersistent::StaticClassInfo()).Build();
        // The flags are plain fields written directly.
        struct Flag {
            const char* Name;
            bool TQDDisplayZoom::*Field;
            bool Default;
        };
        for (const Flag f : {Flag{"MouseZoom", &TQDDisplayZoom::MouseZoom, true},
                             Flag{"KeyboardZoom", &TQDDisplayZoom::KeyboardZoom, true},
                             Flag{"MouseWheelEnabled", &TQDDisplayZoom::MouseWheelEnabled, true},
                             Flag{"HoldOnZoom", &TQDDisplayZoom::HoldOnZoom, true},
                             Flag{"HoldOnPan", &TQDDisplayZoom::HoldOnPan, false}}) {
            PropInfo p;
            p.Name = f.Name;
            p.Kind = TypeKind::Enumeration;
            p.TypeName = "Boolean";
            p.Names = {"False", "True"};
            p.MaxValue = 1;
            p.HasDefault = true;
            p.Default = f.Default;
            auto field = f.Field;
            // The bool is read back as the ordinal 0 or 1, matching the "False"/"True" names.
            p.GetOrd = [field](const Persistent& o) -> std::int64_t {
                return static_cast<const TQDDisplayZoom&>(o).*field;
            };
            // Any nonzero ordinal stores true; for example, 2 reads back as 1.
            p.SetOrd = [field](Persistent& o, std::int64_t v) { static_cast<TQDDisplayZoom&>(o).*field = v != 0; };
            detail::Publish(info, std::move(p));
        }
        PropInfo sel;
        sel.Name = "SelectionColor";
        sel.Kind = TypeKind::Integer;
        sel.TypeName = "TColor";
        // The full int32 range is allowed, because TColor values are not limited to small
        // ordinals.
        sel.MinValue = INT32_MIN;
        sel.MaxValue = INT32_MAX;
        sel.HasDefault = true;
        sel.Default = clWhite;
        sel.Idents = ColorIdents();
        sel.GetOrd = [](const Persistent& o) -> std::int64_t {
            return static_cast<const TQDDisplayZoom&>(o).SelectionColor;
        };
        sel.SetOrd = [](Persistent& o, std::int64_t v) {
            static_cast<TQDDisplayZoom&>(o).SelectionColor = static_cast<TColor>(v);
        };
        detail::Publish(info, std::move(sel));
        const TQDEnumTypeInfo& mode = EnumTypeInfo<TQDDisplayZoomMode>();
        PropInfo m;
        m.Name = "Mode";
        m.Kind = TypeKind::Enumeration;
        m.TypeName = mode.Name;
        m.Names = mode.Names;
        // Ordinals run from 0 to names-1. With three mode names, for example, MaxValue is 2.
        m.MaxValue = static_cast<std::int64_t>(mode.Names.size()) - 1;
        m.HasDefault = true;
        m.GetOrd = [](const Persistent& o) -> std::int64_t {
            return static_cast<std::int64_t>(static_cast<const TQDDisplayZoom&>(o).GetMode());
        };
        m.SetOrd = [](Persistent& o, std::int64_t v) {
            // Goes through SetMode rather than writing the field, so a streamed value also
            // triggers the lock and the redraw.
            static_cast<TQDDisplayZoom&>(o).SetMode(static_cast<TQDDisplayZoomMode>(v));
        };
        detail::Publish(info, std::move(m));
        // Called once, after every Publish call has been made for this table.
        detail::Finish(info);
        return info;
    }();
    return info;
}

void TQDDisplayZoom::SetMode(TQDDisplayZoomMode AValue)
{
    auto section = FLock->WriteLock();
    // Setting the current mode again returns before the redraw.
    if (AValue == FMode)
        return;
    FMode = AValue;
    FOwner->InvalidateRefresh();
}

bool TQDDisplayZoom::IsZoomed() const
{
    // The default axes' zoom flags, as the saved zoom state reports them.
    TQDDisplayAxis* x = FOwner->GetDefaultXAxis();
    TQDDisplayAxis* y = FOwner->GetDefaultYAxis();
    // A fresh snapshot that this method owns. An empty list, or a zoomed axis other than the
    // default X and Y axes, yields false.
    std::unique_ptr<TQDAxisZoomList> state = FOwner->GetZoomState();
    for (int i = 0; i < state->Count(); ++i)
        if ((state->Items(i).Axis == x || state->Items(i).Axis == y) && state->Items(i).Zoomed)
            return true;
    return false;
}

void TQDAxisZoomList::Add(TQDDisplayAxis* AAxis, double AMin, double AMax, bool AZoomed)
{
    FItems.push_back({AAxis, AMin, AMax, AZoomed});
}

bool TQDAxisZoomList::IsEqual(const TQDAxisZoomList& AOther) const
{
    // Lists of different length are never equal, which also saves the per-item search.
    if (FItems.size() != AOther.FItems.size())
        return false;
    for (const TQDAxisZoomListItem& item : FItems) {
        // Items are matched by axis pointer with a linear search, so the order of items in the two
        // lists does not matter.
        const auto other = std::find_if(AOther.FItems.begin(), AOther.FItems.end(),
                                        [&](const TQDAxisZoomListItem& o) { return o.Axis == item.Axis; });
        if (other == AOther.FItems.end() || other->Zoomed != item.Zoomed)
            return false;
        // Ranges only count for zoomed axes. {X, 0, 10, unzoomed} equals {X, 5, 20, unzoomed}, but
        // the two are unequal once both are zoomed.
        if (item.Zoomed && (other->Min != item.Min || other->Max != item.Max))
            return false;
    }
    return true;
}

void TQDDisplayZoomList::Add(std::unique_ptr<TQDAxisZoomList> AAxisList)
{
    // A null list is ignored, and so is a list equal to the latest state; saving the same view
    // twice leaves one undo step.
    if (!AAxisList || (!FList.empty() && FList.back()->IsEqual(*AAxisList)))
        return;
    FList.push_back(std::move(AAxisList));
    // The oldest state, at the front, is dropped once the count passes MaxStates. With MaxStates
    // at 3, adding a fourth distinct state removes the first.
    if (static_cast<int>(FList.size()) > MaxStates)
        FList.erase(FList.begin());
}

// Pops the newest state, so undo goes back in order. On empty, it clears the out pointer and
// returns false.
bool TQDDisplayZoomList::Get(std::unique_ptr<TQDAxisZoomList>& AAxisList)
{
    if (FList.empty()) {
        AAxisList.reset();
        return false;
    }
    AAxisList = std::move(FList.back());
    FList.pop_back();
    return true;
}

// ---- Labels and title -------------------------------------------------------------------------------

TQDDisplayLabel::TQDDisplayLabel(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : TQDOptionalLabel(AOwnerProperty, ALock, std::move(AOnChange))
{
    // The font's change hook is held aside while the size is bumped by 2, so construction does not
    // fire the owner's callback; then it is put back.
    auto hook = std::move(FFont->OnChange);
    FFont->SetSize(FFont->GetSize() + 2);
    FFont->OnChange = std::move(hook);
}

const ClassInfo& TQDDisplayLabel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayLabel>("TQDDisplayLabel", TQDOptionalLabel::StaticClassInfo()).Build();
    return info;
}

TQDDisplayTitleLabel::TQDDisplayTitleLabel(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : TQDDisplayLabel(AOwnerProperty, ALock, std::move(AOnChange))
{
    // The same hook juggling applies here; bold style and size 10 override the +2 from the base
    // constructor.
    auto hook = std::move(FFont->OnChange);
    FFont->SetStyle(fsBold);
    FFont->SetSize(10);
    FFont->OnChange = std::move(hook);
}

const ClassInfo& TQDDisplayTitleLabel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDDisplayTitleLabel>("TQDDisplayTitleLabel", TQDDisplayLabel::StaticClassInfo()).Build();
    return info;
}

TQDDisplayTitle::TQDDisplayTitle(TQDDataDisplay* ADisplay) : TQDOptionalView(ADisplay), FFont(Construct<TFont>())
{
    FAlign = TQDViewAlign::vaTop;
    FFont->SetName("Arial");
    FFont->SetSize(16);
    FFont->SetStyle(fsBold);
    FFont->SetColor(clWhite);
    // Font edits change the title's auto-sized depth, so they invalidate layout and not only the
    // drawing.
    FFont->OnChange = [this](TGraphicsObject*) { FDisplay->InvalidateLayout(); };
}

const ClassInfo& TQDDisplayTitle::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TQDDisplayTitle>("TQDDisplayTitle", TQDOptionalView::StaticClassInfo())
                                      .Property("Text", &TQDDisplayTitle::GetText, &TQDDisplayTitle::SetText)
                                      .Property("Font", &TQDDisplayTitle::GetFont, &TQDDisplayTitle::SetFont)
                                      .Build();
    return info;
}

void TQDDisplayTitle::SetText(const std::string& AValue)
{
    FLock->Setter(FText, AValue, [this] { FDisplay->InvalidateLayout(); });
}

void TQDDisplayTitle::SetFont(TFont* AValue)
{
    // The owned font is kept and only its values are copied; a null font or the font itself is
    // ignored.
    if (AValue && AValue != FFont.get())
        FFont->Assign(AValue);
}

TSize TQDDisplayTitle::GetDefaultRect()
{
    // The configured Size is used only when AutoSize is off.
    int depth = static_cast<int>(FViewSize->GetSize());
    if (FViewSize->GetAutoSize()) {
        TCanvas& canvas = FDisplay->GetBackgroundCanvas();
        // The background canvas's font is overwritten so that the measurement uses the title font.
        canvas.Font().Assign(FFont.get());
        // "Xg" covers both a tall letter and a descender, and 16 adds padding. A text height of 19
        // gives a depth of 35.
        depth = canvas.TextHeight("Xg") + 16;
    }
    // Side-aligned titles use depth as width with height -1; top or bottom titles are the reverse,
    // so a depth of 35 gives {-1, 35}.
    if (FAlign == TQDViewAlign::vaLeft || FAlign == TQDViewAlign::vaRight)
        return {depth, -1};
    return {-1, depth};
}

void TQDDisplayTitle::Draw(TQDDisplayDrawPart, TCanvas& ACanvas, bool, bool)
{
    // With the control colour, the brush is made clear so that TextOut paints no box behind the
    // text.
    if (!FBackground->GetUseControlColor()) {
        ACanvas.Brush().SetStyle(bsSolid);
        ACanvas.Brush().SetColor(FBackground->GetColor());
        ACanvas.FillRect(FDrawRect);
    } else {
        ACanvas.Brush().SetStyle(bsClear);
    }
    ACanvas.Font().Assign(FFont.get());
    // Measured after the font is assigned, so w matches the font the text is drawn in.
    const int w = ACanvas.TextWidth(FText);
    switch (FAlign) {
        case TQDViewAlign::vaLeft:
            ACanvas.Font().SetOrientation(900);
            // The text starts w - w/2 below the vertical centre of the plot. For w = 101, it
            // starts 51 below the centre, and the two halves split as 51 and 50.
            ACanvas.TextOut(GetLeft() + 4, FDisplay->PlotHeight() / 2 + (w - w / 2), FText);
            break;
        case TQDViewAlign::vaRight:
            ACanvas.Font().SetOrientation(2700);
            // This orientation starts the text w/2 above the vertical centre, near the right edge.
            ACanvas.TextOut(FDrawRect.Right - 4, FDisplay->PlotHeight() / 2 - w / 2, FText);
            break;
        // Top and bottom titles are centred horizontally on the plot width and placed 4 pixels
        // inside the view's top.
        default: ACanvas.TextOut(FDisplay->PlotWidth() / 2 - w / 2, GetTop() + 4, FText); break;
    }
    // The canvas is shared, so the orientation is reset to keep later text from being drawn
    // rotated.
    ACanvas.Font().SetOrientation(0);
}
