// The waterfall picture, pixel by pixel: geometry, scroll, fill, clamping
// and when it recolours everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "display/waterfall/QDWaterfallPicture.h"

namespace {

constexpr uint32_t kFill = 0xF0F0F0u;

// The fixture keeps one store and one picture across the Updates of a test, so what a picture
// keeps from its last Update (rows drawn, fill, layout, level range) carries into the next call.
struct WaterfallPicture : ::testing::Test {
    TQDWaterfallBuffers store;
    TQDWaterfallPicture picture;
    TQDWaterfallGeometry geometry;
    // Linear levels from 0 to 100; with the colour function below, a value v in range lands in the
    // pixel as 1000 + v.
    TQDWaterfallLevels levels{0.0, 100.0, false};
    // The number of colour function calls since it was last zeroed; tests reset it to count how
    // many pixels one Update coloured.
    int calls = 0;
    // Encodes the value in the pixel (1000 + value) and counts the calls.
    TQDWaterfallColorFunc color = [this](double ARange, double AValue) {
        ++calls;
        lastRange = ARange;
        return static_cast<uint32_t>(1000 + std::lround(AValue));
    };
    // The range argument of the latest colour call, so a test can see the range Update derived
    // from the levels.
    double lastRange = 0;
    // Receives from each Update the number of rows the picture scrolled by; tests read it right
    // after the call.
    int32_t shift = 0;

    void Add(std::initializer_list<double> values)
    {
        store.AddBuffer(*TQDRealBuffer::CreateData(values.begin(), static_cast<uint32_t>(values.size())));
    }
    void SetSamples(int32_t n)
    {
        // The sample count lives in both the store and the geometry, and the helper sets both so
        // they agree.
        store.SetSamples(n);
        geometry.Samples = n;
    }
    bool Update() { return picture.Update(store, geometry, levels, color, kFill, shift); }
    // Indexes lines by Stride, not Width, because lines can carry padding (five pixels wide with a
    // stride of 8 in the vertical test).
    uint32_t At(int32_t x, int32_t y) const { return picture.Pixels()[y * picture.Stride() + x]; }
    // Line y of the picture as the values coloured (fill shown as -1).
    std::vector<int> Line(int32_t y) const
    {
        std::vector<int> out;
        for (int32_t x = 0; x < picture.Width(); ++x)
            out.push_back(At(x, y) == kFill ? -1 : static_cast<int>(At(x, y)) - 1000);
        return out;
    }
};

}  // namespace

TEST_F(WaterfallPicture, EmptyStoreDrawsNothing)
{
    // With no rows, Update reports that nothing was drawn and the picture allocates no pixels.
    EXPECT_FALSE(Update());
    EXPECT_EQ(picture.Pixels(), nullptr);
}

TEST_F(WaterfallPicture, HorizontalRowsInColumnsRestFilled)
{
    // Horizontal layout: each row is a column and each of its values a line, so 8 samples give a
    // width of 8 and rows of two values give a height of 2.
    SetSamples(8);
    for (double v : {1.0, 2.0, 3.0})
        Add({v, v + 10});
    ASSERT_TRUE(Update());
    EXPECT_EQ(picture.Width(), 8);
    EXPECT_EQ(picture.Height(), 2);
    EXPECT_EQ(Line(0), (std::vector<int>{1, 2, 3, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Line(1), (std::vector<int>{11, 12, 13, -1, -1, -1, -1, -1}));

    // Mirrored, the first row takes the last column, 7, and later rows move left; the clear lets
    // the rows be laid out again from nothing.
    geometry.Reversed = true;
    store.ClearBuffers();
    for (double v : {1.0, 2.0, 3.0})
        Add({v, v + 10});
    ASSERT_TRUE(Update());
    EXPECT_EQ(Line(0), (std::vector<int>{-1, -1, -1, -1, -1, 3, 2, 1}));
}

TEST_F(WaterfallPicture, EmptyPartStaysFilledAsRowsComeAndGo)
{
    SetSamples(6);
    Add({1.0});
    Add({2.0});
    ASSERT_TRUE(Update());
    // The picture is not full yet, so the third row goes into the next empty column, 2, and the
    // fill to its right stays.
    Add({3.0});
    ASSERT_TRUE(Update());
    EXPECT_EQ(Line(0), (std::vector<int>{1, 2, 3, -1, -1, -1}));
    // Fewer rows after a clear: the columns they leave are filled again.
    store.ClearBuffers();
    Add({4.0});
    ASSERT_TRUE(Update());
    EXPECT_EQ(Line(0), (std::vector<int>{4, -1, -1, -1, -1, -1}));
    // A full picture scrolls over every column; a clear then empties them.
    for (double v : {5.0, 6.0, 7.0, 8.0, 9.0, 10.0})
        Add({v});
    ASSERT_TRUE(Update());
    EXPECT_EQ(Line(0), (std::vector<int>{5, 6, 7, 8, 9, 10}));
    store.ClearBuffers();
    Add({11.0});
    ASSERT_TRUE(Update());
    EXPECT_EQ(Line(0), (std::vector<int>{11, -1, -1, -1, -1, -1}));
    // A new background colour or a mirrored layout fills the empty part anew.
    constexpr uint32_t kOtherFill = 0x123456u;
    // With rows 11 and 12 shown, columns 2 to 5 are the empty part, now painted with the new fill.
    Add({12.0});
    ASSERT_TRUE(picture.Update(store, geometry, levels, color, kOtherFill, shift));
    EXPECT_EQ(At(2, 0), kOtherFill);
    EXPECT_EQ(At(5, 0), kOtherFill);
    geometry.Reversed = true;
    store.ClearBuffers();
    Add({13.0});
    ASSERT_TRUE(Update());
    EXPECT_EQ(Line(0), (std::vector<int>{-1, -1, -1, -1, -1, 13}));
}

TEST_F(WaterfallPicture, VerticalRowsInLinesFromTheTop)
{
    SetSamples(4);
    // Vertical layout: each row is a line of the picture and its values run along it, so 4 samples
    // give 4 lines of 5 pixels.
    geometry.Vertical = true;
    Add({1.0, 2.0, 3.0, 4.0, 5.0});
    Add({6.0, 7.0, 8.0, 9.0, 10.0});
    ASSERT_TRUE(Update());
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Stride(), 8);
    // 8 * 4 * 4 is the stride of 8, times 4 lines, times 4 bytes for each 32-bit pixel.
    EXPECT_EQ(picture.BufferSize(), 8 * 4 * 4);
    EXPECT_EQ(Line(3), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Line(2), (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(Line(1), (std::vector<int>{-1, -1, -1, -1, -1}));
    EXPECT_EQ(Line(0), (std::vector<int>{-1, -1, -1, -1, -1}));
}

TEST_F(WaterfallPicture, RowsScrolledOutAreReportedUnlessTheStoreForcedARedraw)
{
    SetSamples(4);
    for (double v : {1.0, 2.0, 3.0, 4.0})
        Add({v});
    ASSERT_TRUE(Update());
    // A new level range recolours everything; the rows scrolled all the same.
    levels.Max = 50.0;
    // The picture already shows 4 rows of 4 samples, so a fifth row scrolls it by one column.
    Add({5.0});
    ASSERT_TRUE(Update());
    EXPECT_EQ(shift, 1);
    EXPECT_EQ(Line(0), (std::vector<int>{2, 3, 4, 5}));
    // A replaced row or a clear: nothing scrolled.
    ASSERT_TRUE(store.SetBuffer(0, *TQDRealBuffer::CreateValue(1, 9.0)));
    ASSERT_TRUE(Update());
    EXPECT_EQ(shift, 0);
    store.ClearBuffers();
    Add({6.0});
    Add({7.0});
    ASSERT_TRUE(Update());
    EXPECT_EQ(shift, 0);
}

TEST_F(WaterfallPicture, ScrollColoursOnlyTheNewRows)
{
    SetSamples(4);
    for (double v : {1.0, 2.0, 3.0, 4.0})
        Add({v});
    ASSERT_TRUE(Update());
    // The first Update colours every value once: 4 rows of one value each.
    EXPECT_EQ(calls, 4);
    calls = 0;
    Add({5.0});
    Add({6.0});
    ASSERT_TRUE(Update());
    // Only the two new one-value rows are coloured; the older pixels are moved, not coloured
    // again.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(shift, 2);
    EXPECT_EQ(Line(0), (std::vector<int>{3, 4, 5, 6}));
    // As many new rows as Samples: everything again.
    calls = 0;
    // Four new rows equal Samples, so no old column survives and all 4 pixels are coloured anew.
    for (double v : {7.0, 8.0, 9.0, 10.0})
        Add({v});
    ASSERT_TRUE(Update());
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(Line(0), (std::vector<int>{7, 8, 9, 10}));
}

TEST_F(WaterfallPicture, ScrollInEveryOrientation)
{
    // For each of the four layouts, a picture fed one row at a time past its 3 samples must match
    // a picture built only from the 3 rows left.
    for (bool vertical : {false, true})
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "vertical " << vertical << " reversed " << reversed);
            TQDWaterfallBuffers s;
            TQDWaterfallPicture p;
            s.SetSamples(3);
            TQDWaterfallGeometry g{3, vertical, reversed};
            for (double v : {1.0, 2.0, 3.0, 4.0}) {
                std::vector<double> row{v, v + 10};
                s.AddBuffer(*TQDRealBuffer::CreateData(row.data(), 2));
                ASSERT_TRUE(p.Update(s, g, levels, color, kFill, shift));
            }
            TQDWaterfallPicture fresh;
            s.ClearBuffers();
            for (double v : {2.0, 3.0, 4.0}) {
                std::vector<double> row{v, v + 10};
                s.AddBuffer(*TQDRealBuffer::CreateData(row.data(), 2));
            }
            ASSERT_TRUE(fresh.Update(s, g, levels, color, kFill, shift));
            // Both pictures are indexed with p's stride; they share samples, layout and row
            // lengths.
            for (int32_t y = 0; y < p.Height(); ++y)
                for (int32_t x = 0; x < p.Width(); ++x)
                    EXPECT_EQ(p.Pixels()[y * p.Stride() + x], fresh.Pixels()[y * p.Stride() + x]) << x << "," << y;
        }
}

// Long runs of scrolls by uneven steps, in pictures whose lines have
// padding: every scroll, whether it only moves the picture's start in its
// block or moves the pixels back to the block's end, leaves the picture a
// fresh one of the same rows would have.
TEST_F(WaterfallPicture, LongScrollsMatchAFreshPicture)
{
    // Each row has three values, v, v + 100 and v + 200, so a picture has three columns or three
    // lines to compare.
    const auto add = [](TQDWaterfallBuffers& AStore, double AValue) {
        const double row[] = {AValue, AValue + 100, AValue + 200};
        AStore.AddBuffer(*TQDRealBuffer::CreateData(row, 3));
    };
    // Horizontal lines of 5 pixels and vertical ones of 3 both have padding.
    for (const TQDWaterfallGeometry g : {TQDWaterfallGeometry{5, false, false}, TQDWaterfallGeometry{5, false, true},
                                         TQDWaterfallGeometry{5, true, false}, TQDWaterfallGeometry{5, true, true}}) {
        SCOPED_TRACE(::testing::Message() << "vertical " << g.Vertical << " reversed " << g.Reversed);
        TQDWaterfallBuffers scrolled;
        scrolled.SetSamples(g.Samples);
        TQDWaterfallPicture picture;
        double next = 0.0;
        // Update u adds u % 4 + 1 rows, so steps of 1, 2, 3 and 4 repeat, each below the 5
        // samples, and no step alone replaces the whole picture.
        for (int update = 0; update < 60; ++update) {
            for (int n = 0; n <= update % 4; ++n)
                add(scrolled, next++);
            ASSERT_TRUE(picture.Update(scrolled, g, levels, color, kFill, shift));
            TQDWaterfallBuffers same;
            same.SetSamples(g.Samples);
            // The reference holds the last min(next, 5) rows: after 10 rows added (steps 1 to 4),
            // next is 10 and rows 5 to 9 are kept.
            for (double v = std::max(0.0, next - g.Samples); v < next; ++v)
                add(same, v);
            TQDWaterfallPicture fresh;
            ASSERT_TRUE(fresh.Update(same, g, levels, color, kFill, shift));
            // Only pixels inside Width are compared; each line's padding beyond it is skipped.
            for (int64_t i = 0; i < int64_t{picture.Stride()} * picture.Height(); ++i)
                if (i % picture.Stride() < picture.Width()) {
                    ASSERT_EQ(picture.Pixels()[i], fresh.Pixels()[i]) << "update " << update << " pixel " << i;
                }
        }
    }
}

TEST_F(WaterfallPicture, ValuesClampedAndZeroRangeBecomesOne)
{
    SetSamples(2);
    levels = {10.0, 20.0, false};
    // Levels 10 to 20 give a range of 10; the colour function gets each value's distance from Min,
    // limited to that range.
    Add({5.0, 15.0, 25.0, std::nan("")});
    ASSERT_TRUE(Update());
    EXPECT_EQ(At(0, 0), 1000u);  // below Min: Min
    EXPECT_EQ(At(0, 1), 1005u);
    EXPECT_EQ(At(0, 2), 1010u);  // above Max: Max
    // NaN is drawn like a value at Min, an offset of 0.
    EXPECT_EQ(At(0, 3), 1000u);
    EXPECT_EQ(lastRange, 10.0);

    // With Min equal to Max the range passed becomes 1; the 25 still clamps to Max, an offset of
    // 0, and the rows already stored are coloured again because the levels changed.
    levels = {10.0, 10.0, false};
    ASSERT_TRUE(Update());
    EXPECT_EQ(lastRange, 1.0);
    EXPECT_EQ(At(0, 2), 1000u);

    // Logarithmic levels work on log10(value + 1): the range is log10(100) - log10(1) = 2, and 9
    // lands at log10(10) = 1.
    levels = {0.0, 99.0, true};
    store.ClearBuffers();
    Add({9.0});
    ASSERT_TRUE(Update());
    EXPECT_EQ(lastRange, 2.0);
    EXPECT_EQ(At(0, 0), 1001u);  // log10(9 + 1)
}

TEST_F(WaterfallPicture, RangeChangeRecoloursAll)
{
    SetSamples(4);
    for (double v : {1.0, 2.0, 3.0})
        Add({v});
    ASSERT_TRUE(Update());
    calls = 0;
    // Nothing changed since the last Update, so no pixel is coloured.
    ASSERT_TRUE(Update());
    EXPECT_EQ(calls, 0);
    levels.Min = 1.0;
    // Min moving to 1 recolours all three stored values, each one lower: 1, 2, 3 become 0, 1, 2;
    // column 3 has no row and keeps the fill.
    ASSERT_TRUE(Update());
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Line(0), (std::vector<int>{0, 1, 2, -1}));
}

// Through a colour table the picture holds the pixels that the mapping
// gives value by value: over palettes, colour lists, grey and level ranges
// (linear, logarithmic, empty, reversed), for whole and real values, NaN,
// infinities and values outside the range. One picture meets them all in
// turn, recoloured on each change and scrolled in between.
TEST_F(WaterfallPicture, TableColoursEqualTheMappingValueByValue)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    const std::vector<double> base{0,     1,      2,   50,  99,   100,  101,  -1,    0.5, 33.3,  66.7,
                                   1e300, -1e300, nan, inf, -inf, 7.25, 1000, -1000, 12,  -10.5, 20};
    const std::vector<TQDLevelPalette> palettes{{false, {}},
                                                {true, {}},
                                                {false, {0x3264C8}},
                                                {false, {0x000000, 0xFFFFFF}},
                                                {false, {0x000000, 0xFF0000, 0x00FF00, 0x1E140A, 0xFFFFFF}}};
    // The ranges cover linear, wide, empty (Min equal to Max), Min above Max, and logarithmic
    // levels, including a logarithmic one whose Min lies below 0.
    const std::vector<TQDWaterfallLevels> ranges{{0, 100, false}, {-10.5, 20, false}, {0, 1e4, false},   {5, 5, false},
                                                 {30, 10, false}, {0, 100, true},     {-100, 1000, true}};
    SetSamples(3);
    std::vector<std::vector<double>> rows;
    const auto add = [&] {
        std::vector<double> row = base;
        for (double& v : row)
            v += static_cast<double>(rows.size() % 3);
        store.AddBuffer(*TQDRealBuffer::CreateData(row.data(), static_cast<uint32_t>(row.size())));
        rows.push_back(row);
    };
    for (const TQDLevelPalette& palette : palettes) {
        picture.RecolourAll();  // as a change of the level colours asks
        for (const TQDWaterfallLevels& range : ranges)
            for (int update = 0; update < 2; ++update) {  // a new range, then only new rows
                SCOPED_TRACE(::testing::Message() << "grey " << palette.GrayScale << ", " << palette.RGBColors.size()
                                                  << " colours, levels " << range.Min << ".." << range.Max
                                                  << (range.Logarithmic ? " log" : "") << ", update " << update);
                levels = range;
                add();
                // The picture gets the palette and colours through it, while the reference below
                // calls the mapping function for every value.
                ASSERT_TRUE(picture.Update(store, geometry, levels, color, kFill, shift, &palette));
                TQDWaterfallBuffers same;
                same.SetSamples(geometry.Samples);
                // The last min(count, 3) rows, as Samples is 3, are what the scrolled picture
                // should still show.
                for (size_t r = rows.size() - std::min<size_t>(rows.size(), 3); r < rows.size(); ++r)
                    same.AddBuffer(*TQDRealBuffer::CreateData(rows[r].data(), static_cast<uint32_t>(rows[r].size())));
                TQDWaterfallPicture reference;
                const TQDWaterfallColorFunc mapping = [&palette](double ARange, double AValue) {
                    return static_cast<uint32_t>(
                        QDValueToColorGBR(palette.GrayScale, palette.RGBColors, AValue, ARange));
                };
                ASSERT_TRUE(reference.Update(same, geometry, levels, mapping, kFill, shift));
                ASSERT_EQ(picture.Height(), reference.Height());
                for (int32_t y = 0; y < picture.Height(); ++y)
                    for (int32_t x = 0; x < picture.Width(); ++x)
                        ASSERT_EQ(At(x, y), reference.Pixels()[y * reference.Stride() + x]) << x << "," << y;
            }
    }
}

TEST_F(WaterfallPicture, ShorterRowsReadOnlyTheirOwnLength)
{
    SetSamples(2);
    Add({1.0, 2.0, 3.0});
    Add({4.0});
    ASSERT_TRUE(Update());
    EXPECT_EQ(Line(0), (std::vector<int>{1, 4}));
    EXPECT_EQ(Line(2), (std::vector<int>{3, -1}));
}

// A history as wide as the largest Samples has lines no platform picture
// can describe: nothing is drawn (and nothing overflows on the way).
TEST_F(WaterfallPicture, LinesBeyondThePlatformDrawNothing)
{
    // A horizontal line is Samples pixels wide, so near INT32_MAX no line fits and Update reports
    // nothing drawn.
    for (int32_t samples : {INT32_MAX - 2, INT32_MAX}) {
        SetSamples(samples);
        Add({1.0});
        EXPECT_FALSE(Update());
        EXPECT_EQ(picture.Pixels(), nullptr);
    }
    // StrideFor returns 64 bits, so the stride for INT32_MAX can be 2^31, one past the 32-bit
    // range.
    EXPECT_EQ(TQDWaterfallPicture::StrideFor(INT32_MAX), int64_t{1} << 31);
}

TEST(WaterfallPictureGeometry, SourceRectangleTable)
{
    // Windows of 10 to 110 along the rows and 5 to 45 across them; geometry has 512 samples and
    // 128 is the picture's other side.
    const TQDWaterfallWindows w{10, 110, 5, 45};
    struct Row {
        bool vertical, reversed;
        int32_t x, y, width, height;
    } rows[] = {
        {false, false, 10, 128 - 45, 100, 40},
        {false, true, 512 - 110, 128 - 45, 100, 40},
        {true, false, 5, 10, 40, 100},
        {true, true, 5, 512 - 110, 40, 100},
    };
    for (const auto& r : rows) {
        const auto rect = QDWaterfallSourceRect({512, r.vertical, r.reversed}, 128, w);
        EXPECT_EQ(rect.X, r.x);
        EXPECT_EQ(rect.Y, r.y);
        EXPECT_EQ(rect.Width, r.width);
        EXPECT_EQ(rect.Height, r.height);
    }
}

TEST(WaterfallPictureGeometry, ValueLookup)
{
    TQDWaterfallBuffers store;
    store.SetSamples(8);
    bool found = false, after = false;
    const TQDWaterfallGeometry g{8, false, false};
    const TQDWaterfallWindows w{0, 8, 0, 4};
    // No rows: the lookup returns kQDWaterfallNoValue and clears found.
    EXPECT_EQ(QDWaterfallValueAt(store, g, w, 0, 80, 0, 40, -5.0, found, after), kQDWaterfallNoValue);
    EXPECT_FALSE(found);
    const double r0[] = {1, 2, 3, 4};
    const double r1[] = {5, 6, 7, 8};
    store.AddBuffer(*TQDRealBuffer::CreateData(r0, 4));
    store.AddBuffer(*TQDRealBuffer::CreateData(r1, 4));
    // x 15 of 80 pixels over rows 0 to 8 is 1.5, so row 1; y 25 of 40 over values 0 to 4 is 2.5,
    // so value 2, which is 7.
    EXPECT_EQ(QDWaterfallValueAt(store, g, w, 15, 80, 25, 40, -5.0, found, after), 7.0);  // row 1, bin 2
    EXPECT_TRUE(found);
    // x 50 maps to row 5, past the two rows, so the default -5 comes back, found is false and
    // after is true.
    EXPECT_EQ(QDWaterfallValueAt(store, g, w, 50, 80, 0, 40, -5.0, found, after), -5.0);  // row 5: no row yet
    EXPECT_FALSE(found);
    EXPECT_TRUE(after);
    EXPECT_EQ(QDWaterfallValueAt(store, g, w, 0, 80, 39, 40, -5.0, found, after), 4.0);  // bin 3
    // A Y window of 0 to 8 maps y 39 to value 7, beyond the row's four values.
    EXPECT_EQ(QDWaterfallValueAt(store, g, {0, 8, 0, 8}, 0, 80, 39, 40, -5.0, found, after),
              kQDWaterfallNoValue);  // bin 7: past the row
    // A zero-pixel width maps to no row at all.
    EXPECT_EQ(QDWaterfallValueAt(store, g, w, 0, 0, 0, 40, -5.0, found, after), kQDWaterfallNoValue);
    EXPECT_FALSE(found);
    // Mirrored: the last column shows row 0, the first one row 7 (none yet).
    EXPECT_EQ(QDWaterfallValueAt(store, {8, false, true}, w, 75, 80, 0, 40, -5.0, found, after), 1.0);
    EXPECT_EQ(QDWaterfallValueAt(store, {8, false, true}, w, 65, 80, 0, 40, -5.0, found, after), 5.0);
    EXPECT_EQ(QDWaterfallValueAt(store, {8, false, true}, w, 0, 80, 0, 40, -5.0, found, after), -5.0);
    EXPECT_TRUE(after);
}
