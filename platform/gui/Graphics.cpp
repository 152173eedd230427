/*
 * Registers font, pen and brush as stored classes, with their published properties, defaults and
 * name tables, and implements their setters. Every setter goes through Store, which ignores an
 * equal value and otherwise calls Changed; Changed bumps the generation and then raises OnChange.
 * Assign copies every field from a source of the same type and raises a single change; any other
 * source goes to the base Assign. Font sizes in points and heights in pixels convert through a
 * rounded 64-bit MulDiv at 96 dpi.
 */
#include "platform/gui/Graphics.h"

#include <cstdlib>

namespace kv::platform {

const std::vector<std::string>& PenStyleNames()
{
    // Kept in TPenStyle's declaration order, so a value's name sits at its own index (psClear = 5
    // at index 5).
    static const std::vector<std::string> names = {"psSolid",       "psDash",       "psDot",
                                                   "psDashDot",     "psDashDotDot", "psClear",
                                                   "psInsideFrame", "psUserStyle",  "psAlternate"};
    return names;
}

const std::vector<std::string>& PenModeNames()
{
    // Sixteen names, one per TPenMode value, in the same order.
    static const std::vector<std::string> names = {"pmBlack",       "pmWhite",      "pmNop",         "pmNot",
                                                   "pmCopy",        "pmNotCopy",    "pmMergePenNot", "pmMaskPenNot",
                                                   "pmMergeNotPen", "pmMaskNotPen", "pmMerge",       "pmNotMerge",
                                                   "pmMask",        "pmNotMask",    "pmXor",         "pmNotXor"};
    return names;
}

const std::vector<std::string>& BrushStyleNames()
{
    // Same order as TBrushStyle, eight entries.
    static const std::vector<std::string> names = {"bsSolid",     "bsClear",     "bsHorizontal", "bsVertical",
                                                   "bsFDiagonal", "bsBDiagonal", "bsCross",      "bsDiagCross"};
    return names;
}

namespace {
// a × b / c rounded half away from zero, in 64 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    // The product is formed in 64 bits, so a large height times 72 cannot overflow before the
    // division.
    const int64_t p = int64_t{a} * b;
    const int64_t half = c / 2;
    // Integer division truncates toward zero, so moving half a divisor away from zero first rounds
    // half away from zero for either sign. For a height of -11: p = -792, half = 48, (-792 - 48) /
    // 96 = -8.75, truncated to -8.
    return static_cast<int32_t>(p >= 0 ? (p + half) / c : (p - half) / c);
}

PropOptions ColorOptions(TColor def)
{
    // Adds the colour names to the default, so a stored value can be a name such as clWindowText
    // instead of a number.
    PropOptions o = DefaultValue(def);
    o.TypeName = "TColor";
    o.Idents = ColorIdents();
    return o;
}

}  // namespace

// ---- TGraphicsObject --------------------------------------------------------------

const ClassInfo& TGraphicsObject::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TGraphicsObject>("TGraphicsObject", Persistent::StaticClassInfo()).Build();
    return info;
}

void TGraphicsObject::Changed()
{
    // The generation is bumped before OnChange runs, so a handler already sees the new count.
    ++generation_;
    if (OnChange)
        OnChange(this);
}

// ---- TFont --------------------------------------------------------------------------

TFont::TFont() = default;

const ClassInfo& TFont::StaticClassInfo()
{
    static const ClassInfo info = [] {
        PropOptions height;
        height.TypeName = "Integer";
        PropOptions size;
        // Size is derived from Height, so only Height is written out.
        size.Stored = false;
        PropOptions name;
        name.TypeName = "TFontName";
        return ClassBuilder<TFont>("TFont", TGraphicsObject::StaticClassInfo())
            .Property("Color", &TFont::GetColor, &TFont::SetColor, ColorOptions(clWindowText))
            .Property("Height", &TFont::GetHeight, &TFont::SetHeight, height)
            .Property("Name", &TFont::GetName, &TFont::SetName, name)
            .Property("Size", &TFont::GetSize, &TFont::SetSize, size)
            .SetProperty("Style", &TFont::GetStyle, &TFont::SetStyle,
                         {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, "TFontStyles")
            .Build();
    }();
    return info;
}

void TFont::Assign(Persistent* source)
{
    // Only another TFont is copied field by field; assigning a font to itself returns without
    // raising a change.
    if (auto* f = dynamic_cast<TFont*>(source)) {
        if (f == this)
            return;
        name_ = f->name_;
        height_ = f->height_;
        color_ = f->color_;
        style_ = f->style_;
        orientation_ = f->orientation_;
        // The fields are written directly rather than through the setters, so one change is raised
        // for the whole copy. It is raised even when every copied value was already equal.
        Changed();
        return;
    }
    // A source that is not a TFont goes to the base class.
    TGraphicsObject::Assign(source);
}

void TFont::SetName(const std::string& name)
{
    // An empty name is ignored and the previous family is kept.
    if (!name.empty())
        Store(name_, name);
}

void TFont::SetHeight(int32_t height) { Store(height_, height); }

// Example: height -13 gives MulDiv(-13, 72, 96) = (-936 - 48) / 96 = -10, negated to a size of 10.
int32_t TFont::GetSize() const { return -MulDiv(height_, 72, kScreenPixelsPerInch); }

void TFont::SetSize(int32_t size) { SetHeight(-MulDiv(size, kScreenPixelsPerInch, 72)); }

void TFont::SetColor(TColor color) { Store(color_, color); }

void TFont::SetStyle(TFontStyles style)
{
    // Bits outside the four styles are dropped, so 0x13 is stored as 0x03.
    style &= fsBold | fsItalic | fsUnderline | fsStrikeOut;
    Store(style_, style);
}

void TFont::SetOrientation(int32_t tenths) { Store(orientation_, tenths); }

std::string ResolveFontFamily(const std::string& name)
{
    // The default font name, MS Sans Serif, is drawn with this family.
    if (SameText(name, "Arial") || SameText(name, "MS Sans Serif"))
        return "Liberation Sans";
    return name;
}

// ---- TPen ------------------------------------------------------------------------------

const ClassInfo& TPen::StaticClassInfo()
{
    // The defaults given here match the field initialisers in the header.
    static const ClassInfo info =
        ClassBuilder<TPen>("TPen", TGraphicsObject::StaticClassInfo())
            .Property("Color", &TPen::GetColor, &TPen::SetColor, ColorOptions(clBlack))
            .Property("Mode", &TPen::GetMode, &TPen::SetMode, EnumValues(PenModeNames(), pmCopy, "TPenMode"))
            .Property("Style", &TPen::GetStyle, &TPen::SetStyle, EnumValues(PenStyleNames(), psSolid, "TPenStyle"))
            .Property("Width", &TPen::GetWidth, &TPen::SetWidth, DefaultValue(1))
            .Build();
    return info;
}

void TPen::Assign(Persistent* source)
{
    if (auto* p = dynamic_cast<TPen*>(source)) {
        if (p == this)
            return;
        // TPen is final, so these getters read exactly the source's fields.
        color_ = p->GetColor();
        mode_ = p->GetMode();
        style_ = p->GetStyle();
        width_ = p->GetWidth();
        Changed();
        return;
    }
    TGraphicsObject::Assign(source);
}

void TPen::SetColor(TColor color) { Store(color_, color); }

void TPen::SetMode(TPenMode mode)
{
    // A value above the last mode, for example one obtained by a cast, is ignored and the current
    // mode is kept.
    if (mode > pmNotXor)
        return;
    Store(mode_, mode);
}

void TPen::SetStyle(TPenStyle style)
{
    if (style > psAlternate)
        return;
    Store(style_, style);
}

void TPen::SetWidth(int32_t width)
{
    // Zero and negative widths are clamped, so -3 is stored as 1.
    if (width < 1)
        width = 1;
    Store(width_, width);
}

// ---- TBrush -------------------------------------------------------------------------------

const ClassInfo& TBrush::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TBrush>("TBrush", TGraphicsObject::StaticClassInfo())
                                      .Property("Color", &TBrush::GetColor, &TBrush::SetColor, ColorOptions(clWhite))
                                      .Property("Style", &TBrush::GetStyle, &TBrush::SetStyle,
                                                EnumValues(BrushStyleNames(), bsSolid, "TBrushStyle"))
                                      .Build();
    return info;
}

void TBrush::Assign(Persistent* source)
{
    if (auto* b = dynamic_cast<TBrush*>(source)) {
        if (b == this)
            return;
        // The getters are virtual, so a descendant source supplies whatever its overrides answer.
        // The fields of this brush are then written directly, bypassing its own virtual setters.
        color_ = b->GetColor();
        style_ = b->GetStyle();
        Changed();
        return;
    }
    TGraphicsObject::Assign(source);
}

// Writes the field without virtual dispatch, so a descendant that overrides SetColor can still
// reach the base field.
void TBrush::StoreColor(TColor color) { Store(color_, color); }

void TBrush::StoreStyle(TBrushStyle style)
{
    // An out-of-range style is ignored and the previous one is kept.
    if (style > bsDiagCross)
        return;
    Store(style_, style);
}

// The base setters only forward; a descendant override replaces this path.
void TBrush::SetColor(TColor color) { StoreColor(color); }

void TBrush::SetStyle(TBrushStyle style) { StoreStyle(style); }

}  // namespace kv::platform
