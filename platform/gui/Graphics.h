#pragma once
// Font, pen and brush: stored objects of the component model (form
// descriptions write them as Font.Name, Pen.Color ...), each raising
// OnChange after every change. A canvas owns one of each; settings objects
// of the display own others and copy them into a canvas with Assign.
//
// Main thread only, like everything that draws.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Classes.h"
#include "platform/gui/GuiTypes.h"

namespace kv::platform {

enum TPenStyle : uint8_t {
    psSolid,
    psDash,
    psDot,
    psDashDot,
    psDashDotDot,
    psClear,
    psInsideFrame,
    psUserStyle,
    psAlternate
};
// The 16 binary raster operations between the pen (or brush) and the picture.
enum TPenMode : uint8_t {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};
enum TBrushStyle : uint8_t {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};
// Set of font styles, one bit per element.
using TFontStyles = uint8_t;
constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// Texts of the enumerations, in value order (their stored names).
const std::vector<std::string>& PenStyleNames();
const std::vector<std::string>& PenModeNames();
const std::vector<std::string>& BrushStyleNames();
// A published TColor property's options: its default and the colour names.
PropOptions ColorOptions(TColor def);

// Screen resolution that font sizes in points refer to.
constexpr int kScreenPixelsPerInch = 96;

class TGraphicsObject : public Persistent {
public:
    KV_DECLARE_CLASS()
    // Runs after every change, with this object.
    std::function<void(TGraphicsObject*)> OnChange;
    // Bumped on every change: lets a canvas rebuild its Qt forms only when needed.
    uint32_t Generation() const { return generation_; }

protected:
    // Counts the change and raises OnChange.
    void Changed();
    // Stores a field; a change is counted and raised, an equal value ignored.
    template <class T>
    void Store(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        Changed();
    }

private:
    uint32_t generation_ = 0;
};

class TFont final : public TGraphicsObject {
public:
    TFont();
    KV_DECLARE_CLASS()

    void Assign(Persistent* source) override;

    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name);
    // Negative: the character height (em) in pixels; positive: the cell
    // height (ascent + descent) in pixels.
    int32_t GetHeight() const { return height_; }
    void SetHeight(int32_t height);
    // Points at 96 dpi: Size = -Height × 72 / 96, Height = -Size × 96 / 72,
    // each rounded half away from zero (8 → −11, 10 → −13, 16 → −21).
    int32_t GetSize() const;
    void SetSize(int32_t size);
    TColor GetColor() const { return color_; }
    void SetColor(TColor color);
    TFontStyles GetStyle() const { return style_; }
    void SetStyle(TFontStyles style);
    // Angle of the text line in tenths of a degree, counter-clockwise (not stored).
    int32_t GetOrientation() const { return orientation_; }
    void SetOrientation(int32_t tenths);

private:
    std::string name_ = "MS Sans Serif";
    int32_t height_ = -11;
    TColor color_ = clWindowText;
    TFontStyles style_ = 0;
    int32_t orientation_ = 0;
};

class TPen final : public TGraphicsObject {
public:
    KV_DECLARE_CLASS()
    void Assign(Persistent* source) override;

    TColor GetColor() const { return color_; }
    void SetColor(TColor color);
    TPenMode GetMode() const { return mode_; }
    void SetMode(TPenMode mode);
    TPenStyle GetStyle() const { return style_; }
    void SetStyle(TPenStyle style);
    int32_t GetWidth() const { return width_; }
    void SetWidth(int32_t width);  // values below 1 become 1

private:
    TColor color_ = clBlack;
    TPenMode mode_ = pmCopy;
    TPenStyle style_ = psSolid;
    int32_t width_ = 1;
};

class TBrush : public TGraphicsObject {
public:
    KV_DECLARE_CLASS()
    void Assign(Persistent* source) override;

    virtual TColor GetColor() const { return color_; }
    virtual void SetColor(TColor color);
    virtual TBrushStyle GetStyle() const { return style_; }
    virtual void SetStyle(TBrushStyle style);

protected:
    // The stored fields without the virtual setters (for descendants that
    // keep a colour of their own).
    void StoreColor(TColor color);
    void StoreStyle(TBrushStyle style);

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
};

// The installed family that draws a font name: "Arial" and "MS Sans Serif"
// become "Liberation Sans"; other names go to fontconfig unchanged.
std::string ResolveFontFamily(const std::string& name);

}  // namespace kv::platform
