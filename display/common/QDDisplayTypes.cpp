/*
 * Helpers and drawing types shared by display settings. A colour-property option builder and a
 * least-used colour picker serve property setup and new items. TQDDisplayBrush keeps its own copy
 * of the colour so a hollow brush still remembers it, and TQDBasicOptionalLabel owns a font whose
 * change hook feeds the label's change notice.
 */
#include "display/common/QDDisplayTypes.h"

using kv::platform::ClassBuilder;
using kv::platform::ClassInfo;
using kv::platform::Construct;
using kv::platform::DefaultValue;
using kv::platform::Persistent;
using kv::platform::TBrush;
using kv::platform::TColor;
using kv::platform::TFont;
using namespace kv::platform;

PropOptions QDColorOptions(TColor ADefault)
{
    PropOptions o = DefaultValue(ADefault);
    o.TypeName = "TColor";
    o.Idents = ColorIdents();
    return o;
}

TColor QDLeastUsedColor(std::span<const TColor> AColors, const std::function<int(TColor)>& AUses)
{
    // An empty AColors leaves clBlack as the result.
    TColor chosen = clBlack;
    int best = 0;
    for (std::size_t i = 0; i < AColors.size(); ++i) {
        const int used = AUses(AColors[i]);
        // The first colour always sets the baseline; later ones win only with strictly fewer uses.
        // Uses 2, 1, 1 choose the second colour, since the tie with the third keeps the earlier
        // one.
        if (i == 0 || used < best) {
            best = used;
            chosen = AColors[i];
        }
    }
    return chosen;
}

// ---- TQDDisplayBrush ------------------------------------------------------------------

TQDDisplayBrush::TQDDisplayBrush() : FColor(TBrush::GetColor()) {}

const ClassInfo& TQDDisplayBrush::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TQDDisplayBrush>("TQDDisplayBrush", TBrush::StaticClassInfo()).Build();
    return info;
}

void TQDDisplayBrush::SetColor(TColor AValue)
{
    // The kept colour always updates, but the base brush only receives it while the style is not
    // bsClear.
    FColor = AValue;
    if (GetStyle() != bsClear)
        TBrush::SetColor(AValue);
}

void TQDDisplayBrush::SetStyle(TBrushStyle AValue)
{
    TBrush::SetStyle(AValue);
    // Leaving bsClear restores the kept colour to the base brush, which may have been left with an
    // older one.
    if (AValue != bsClear)
        TBrush::SetColor(FColor);
}

void TQDDisplayBrush::Assign(Persistent* ASource)
{
    if (auto* brush = dynamic_cast<TBrush*>(ASource)) {
        // GetColor is virtual, so a display brush source gives its kept colour even while hollow;
        // only the colour is copied. Non-brush sources go to the base Assign.
        SetColor(brush->GetColor());
        return;
    }
    TBrush::Assign(ASource);
}

// ---- TQDBasicOptionalLabel -----------------------------------------------------------

TQDBasicOptionalLabel::TQDBasicOptionalLabel(Persistent* AOwnerProperty, IKNLock* ALock, TNotifyEvent AOnChange)
    : TZKLockedPersistentNotify(AOwnerProperty, ALock, std::move(AOnChange)), FFont(Construct<TFont>())
{
    FFont->SetName("Arial");
    FFont->SetColor(RGB(255, 255, 255));
    FFont->SetSize(8);
    // Every font property change turns into one change notice of the label.
    FFont->OnChange = [this](TGraphicsObject*) { DoChange(); };
}

const ClassInfo& TQDBasicOptionalLabel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDBasicOptionalLabel>("TQDBasicOptionalLabel", TZKLockedPersistentNotify::StaticClassInfo())
            .Property("Font", &TQDBasicOptionalLabel::GetFont, &TQDBasicOptionalLabel::SetFont)
            .Property("Visible", &TQDBasicOptionalLabel::GetVisible, &TQDBasicOptionalLabel::SetVisible,
                      DefaultValue(1))
            .Build();
    return info;
}

void TQDBasicOptionalLabel::SetFont(TFont* AValue)
{
    if (AValue && AValue != FFont.get()) {
        // One change notice for the whole copy.
        auto hook = std::move(FFont->OnChange);
        // Detaching the hook stops Assign from firing a notice per copied font property; the hook
        // is restored afterwards.
        FFont->OnChange = nullptr;
        FFont->Assign(AValue);
        FFont->OnChange = std::move(hook);
    }
    // Runs even when AValue is null or is the label's own font.
    DoChange();
}

const ClassInfo& TQDOptionalLabel::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TQDOptionalLabel>("TQDOptionalLabel", TQDBasicOptionalLabel::StaticClassInfo())
            .Property("Text", &TQDOptionalLabel::GetText, &TQDOptionalLabel::SetText)
            .Build();
    return info;
}
