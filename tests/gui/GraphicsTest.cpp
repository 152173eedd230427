// Font, pen and brush as stored objects; the colour, font-size and cursor tables.
#include <gtest/gtest.h>

#include <QCursor>

#include "GuiTestSupport.h"
#include "platform/FormDescription.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Graphics.h"
#include "platform/gui/Window.h"

namespace kv::platform {
namespace {

// Size is in points and height in negative pixels at 96 per inch: 8 pt × 96 / 72 = 10.67, which
// rounds to 11, so the height is -11; 72 pt gives exactly -96. Each case is checked both ways and
// against the Qt font's pixel size.
TEST(FontTest, SizeInPointsAndHeightInPixelsConvertAt96Dpi)
{
    struct Case {
        int32_t size, height;
    };
    const Case cases[] = {{8, -11}, {9, -12}, {10, -13}, {12, -16}, {16, -21}, {72, -96}};
    for (auto c : cases) {
        TFont font;
        font.SetSize(c.size);
        EXPECT_EQ(font.GetHeight(), c.height) << c.size;
        font.SetHeight(c.height);
        EXPECT_EQ(font.GetSize(), c.size) << c.height;
        EXPECT_EQ(ToQFont(font).pixelSize(), -c.height);
    }
}

TEST(FontTest, WindowsFaceNamesResolveToLiberationSans)
{
    // Windows face names map whatever their case, as "arial" shows; a name with no mapping, such
    // as "DejaVu Serif", passes through unchanged.
    EXPECT_EQ(ResolveFontFamily("Arial"), "Liberation Sans");
    EXPECT_EQ(ResolveFontFamily("MS Sans Serif"), "Liberation Sans");
    EXPECT_EQ(ResolveFontFamily("arial"), "Liberation Sans");
    EXPECT_EQ(ResolveFontFamily("DejaVu Serif"), "DejaVu Serif");
    TFont font;
    font.SetName("Arial");
    EXPECT_EQ(QFontInfo(ToQFont(font)).family(), "Liberation Sans");  // installed, not substituted
}

// Only three calls change the font: SetHeight(-13), SetColor and SetStyle. SetSize(8) matches the
// starting height of -11 and SetSize(10) converts to the -13 already set, so neither raises
// OnChange. Assign changes only other, whose OnChange is unset, and copies height, style and
// colour.
TEST(FontTest, ChangesRaiseOnChangeOnlyWhenSomethingChanged)
{
    TFont font;
    int changes = 0;
    font.OnChange = [&](TGraphicsObject* sender) {
        EXPECT_EQ(sender, &font);
        ++changes;
    };
    font.SetSize(8);  // -11 already: no change
    font.SetHeight(-13);
    font.SetSize(10);  // the same
    font.SetColor(clWhite);
    font.SetStyle(fsBold | fsItalic);
    TFont other;
    other.Assign(&font);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(other.GetHeight(), -13);
    EXPECT_EQ(other.GetStyle(), fsBold | fsItalic);
    EXPECT_EQ(other.GetColor(), clWhite);
}

// Red sits in the low byte, so 0x123456 has red 0x56, green 0x34 and blue 0x12 and becomes pixel
// 0xFF563412; PixelToColor reverses this. System colours such as clBtnFace resolve to their RGB
// first, and an unknown one, SystemColor(200), comes out black.
TEST(ColorTest, TColorHoldsRedInItsLowByteAndSystemColoursResolveFirst)
{
    struct Case {
        TColor color;
        uint32_t pixel;  // 0xAARRGGBB as a 32-bit image stores it
    };
    const Case cases[] = {
        {clRed, 0xFFFF0000},    {clBlue, 0xFF0000FF},       {clLime, 0xFF00FF00},
        {clOlive, 0xFF808000},  {0x123456, 0xFF563412},     {clBtnFace, 0xFFF0F0F0},
        {clWindow, 0xFFFFFFFF}, {clWindowText, 0xFF000000}, {SystemColor(200), 0xFF000000},
    };
    for (auto c : cases) {
        EXPECT_EQ(ColorToPixel(c.color), c.pixel) << std::hex << c.color;
        // Every colour in the table, system ones included, resolves to a non-negative plain RGB.
        EXPECT_GE(ColorToRGB(c.color), 0);
    }
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0);
    EXPECT_EQ(PixelToColor(0xFF563412), 0x123456);
    const QColor q = ToQColor(clOlive);
    EXPECT_EQ(q.red(), 0x80);
    EXPECT_EQ(q.green(), 0x80);
    EXPECT_EQ(q.blue(), 0);
}

TEST(CursorTest, CursorValuesMapToQtShapes)
{
    const std::pair<TCursor, Qt::CursorShape> cases[] = {
        {crHandPoint, Qt::PointingHandCursor},
        {crDefault, Qt::ArrowCursor},
        {crArrow, Qt::ArrowCursor},
        {crCross, Qt::CrossCursor},
        {crIBeam, Qt::IBeamCursor},
        {crSizeWE, Qt::SizeHorCursor},
        {crSizeNS, Qt::SizeVerCursor},
        {crHourGlass, Qt::WaitCursor},
        {crNone, Qt::BlankCursor},
        {crSizeAll, Qt::SizeAllCursor},
        {-99, Qt::ArrowCursor},
    };
    // An unknown value such as -99 falls back to the arrow shape.
    for (auto [cursor, shape] : cases)
        EXPECT_EQ(ToQCursor(cursor).shape(), shape) << cursor;
    // The numeric value of crHandPoint is pinned as well as its shape.
    EXPECT_EQ(crHandPoint, -21);
}

// A component that stores a font, a pen, a brush and a cursor as forms do.
class TGraphicsHolder : public Component {
public:
    explicit TGraphicsHolder(Component* owner) : Component(owner) {}
    KV_DECLARE_CLASS()
    TFont* GetFont() const { return font_.get(); }
    // The setter copies into the owned font by Assign instead of replacing the pointer, so the
    // holder keeps ownership and the getter's pointer stays valid; pen and brush work the same
    // way.
    void SetFont(TFont* f) { font_->Assign(f); }
    TPen* GetPen() const { return pen_.get(); }
    void SetPen(TPen* p) { pen_->Assign(p); }
    TBrush* GetBrush() const { return brush_.get(); }
    void SetBrush(TBrush* b) { brush_->Assign(b); }
    TCursor GetCursor() const { return cursor_; }
    void SetCursor(TCursor c) { cursor_ = c; }

private:
    Owned<TFont> font_{Construct<TFont>()};
    Owned<TPen> pen_{Construct<TPen>()};
    Owned<TBrush> brush_{Construct<TBrush>()};
    TCursor cursor_ = crDefault;
};

const ClassInfo& TGraphicsHolder::StaticClassInfo()
{
    // Built once, on first call; the cursor property gets crDefault as its default, the type name
    // "TCursor" and the cursor idents, so it reads and writes as a name such as crHandPoint.
    static const ClassInfo info = [] {
        PropOptions cursor = DefaultValue(crDefault);
        cursor.TypeName = "TCursor";
        cursor.Idents = CursorIdents();
        return ClassBuilder<TGraphicsHolder>("TGraphicsHolder", Component::StaticClassInfo())
            .Property("Font", &TGraphicsHolder::GetFont, &TGraphicsHolder::SetFont)
            .Property("Pen", &TGraphicsHolder::GetPen, &TGraphicsHolder::SetPen)
            .Property("Brush", &TGraphicsHolder::GetBrush, &TGraphicsHolder::SetBrush)
            .Property("Cursor", &TGraphicsHolder::GetCursor, &TGraphicsHolder::SetCursor, cursor)
            .Build();
    }();
    return info;
}

TEST(StoredGraphicsTest, FontPenBrushAndCursorReadAndWriteByName)
{
    const std::string text =
        "object Holder: TGraphicsHolder\n"
        "  Font.Color = clWhite\n"
        "  Font.Height = -21\n"
        "  Font.Name = 'Arial'\n"
        "  Font.Style = [fsBold]\n"
        "  Pen.Color = clBtnFace\n"
        "  Pen.Mode = pmXor\n"
        "  Pen.Width = 3\n"
        "  Brush.Style = bsClear\n"
        "  Cursor = crHandPoint\n"
        "end\n";
    RegisterClass(TGraphicsHolder::StaticClassInfo());
    Owned<TGraphicsHolder> holder(Construct<TGraphicsHolder>(nullptr));
    ReadComponent(text, *holder);
    EXPECT_EQ(holder->GetFont()->GetColor(), clWhite);
    // Font.Height = -21 reads back as 16 points, the inverse of the 96-per-inch conversion.
    EXPECT_EQ(holder->GetFont()->GetSize(), 16);
    EXPECT_EQ(holder->GetFont()->GetStyle(), fsBold);
    EXPECT_EQ(holder->GetPen()->GetColor(), clBtnFace);
    EXPECT_EQ(holder->GetPen()->GetMode(), pmXor);
    EXPECT_EQ(holder->GetPen()->GetWidth(), 3);
    EXPECT_EQ(holder->GetBrush()->GetStyle(), bsClear);
    EXPECT_EQ(holder->GetCursor(), crHandPoint);
    // Writing must give back the text byte for byte, so property order, indentation and the names
    // used for colours, modes, styles and the cursor all have to match what was read.
    EXPECT_EQ(WriteComponent(*holder), text);
}

}  // namespace
}  // namespace kv::platform
