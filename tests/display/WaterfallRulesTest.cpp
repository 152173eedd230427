// Label formats, frequency units and the wheel step of the waterfall; rows
// and starts arriving as pin operations.
#include <gtest/gtest.h>

#include <vector>

#include "display/waterfall/QDWaterfallRules.h"
#include "display/waterfall/QDWaterfallBuffers.h"
#include "framework/streams/QDStreamTypes.h"
#include "framework/buffers/QDTypedBuffers.h"

namespace {

// Texts stands in for the label's field values: 'X' gives "12", 'Y' gives "3.5" and any other
// letter "40".
std::string Texts(char c) { return c == 'X' ? "12" : c == 'Y' ? "3.5" : "40"; }

}  // namespace

TEST(WaterfallRules, FormatLabelTable)
{
    struct Row {
        const char* format;
        const char* defaultFormat;
        const char* expected;
    } rows[] = {
        {"%X : %Y : %Z", "", "12 : 3.5 : 40"},
        {"%x/%y/%z", "", "12/3.5/40"},
        {"100%%", "", "100%"},
        {"%D", "%X", "12"},
        {"a%db", "[%Y]", "a[3.5]b"},
        {"lone %", "", "lone "},
        {"%Q!", "", "!"},
        {"", "%X : %Y : %Z", "12 : 3.5 : 40"},
        {"%D", "x%Dy", "xy"},  // the default met inside itself: nothing
        {"", "%D%X", "12"},    // also when the default is the format
        {"%D%D", "%X", "12"},  // expanded once
    };
    for (const auto& r : rows)
        EXPECT_EQ(QDWaterfallFormatLabel(r.format, r.defaultFormat, Texts), r.expected) << r.format;
}

TEST(WaterfallRules, MaxFrequencyInTheRatesUnit)
{
    // The maximum frequency is half the rate, expressed in the rate's unit: 10000 gives 5 (kHz)
    // and 500 gives 250 (Hz).
    EXPECT_DOUBLE_EQ(QDWaterfallMaxFrequency(10000.0), 5.0);
    EXPECT_DOUBLE_EQ(QDWaterfallMaxFrequency(44100.0), 22.05);
    EXPECT_DOUBLE_EQ(QDWaterfallMaxFrequency(500.0), 250.0);
    // A rate of 0 is read as 10000, so it gives 5 as well.
    EXPECT_DOUBLE_EQ(QDWaterfallMaxFrequency(0.0), 5.0);
    EXPECT_EQ(QDWaterfallSampleRate(0.0), 10000.0);
}

TEST(WaterfallRules, WheelMovesXByAtLeastOneRow)
{
    // Centre of the view, factor 1.1 on a window 4 rows wide: D 0.2 -> 1.
    const auto x = QDWaterfallWheelZoom({10.0, 14.0}, 50.0, 100.0, 1.1, true, false);
    EXPECT_DOUBLE_EQ(x.Min, 9.0);
    EXPECT_DOUBLE_EQ(x.Max, 15.0);
    const auto in = QDWaterfallWheelZoom({10.0, 14.0}, 50.0, 100.0, 0.9, true, false);
    EXPECT_DOUBLE_EQ(in.Min, 11.0);
    EXPECT_DOUBLE_EQ(in.Max, 13.0);
    // Y has no row minimum, so the 0.4 growth splits as 0.2 on each side.
    const auto y = QDWaterfallWheelZoom({10.0, 14.0}, 50.0, 100.0, 1.1, false, true);
    EXPECT_DOUBLE_EQ(y.Min, 9.8);
    EXPECT_DOUBLE_EQ(y.Max, 14.2);
    // At the right edge: the window grows away from the mouse.
    const auto edge = QDWaterfallWheelZoom({0.0, 100.0}, 100.0, 100.0, 2.0, true, false);
    // With the mouse at the right edge, all of the doubling, 100, goes below Min.
    EXPECT_DOUBLE_EQ(edge.Min, -100.0);
    EXPECT_DOUBLE_EQ(edge.Max, 100.0);
}

TEST(WaterfallInput, StartsAndRowsByStreamType)
{
    TQDWaterfallBuffers s;
    s.AddBuffer(*TQDRealBuffer::CreateValue(2, 1.0));
    TKNOperationRef start(new TKNStartOperation);
    // A start operation empties the rows and restores a rate of 10000 and time-domain data.
    s.ReceiveOperation(&GUID_QDRealArray, start.get());
    EXPECT_EQ(s.GetRowCount(), 0);
    EXPECT_EQ(s.GetSampleRate(), 10000.0);
    EXPECT_FALSE(s.GetFrequencyDomain());
    TKNOperationRef spectrum(new TKNStartSpectrumOperation(44100.0));
    // A spectrum start sets its own rate and marks the data as frequency domain.
    s.ReceiveOperation(&GUID_QDRealArray, spectrum.get());
    EXPECT_EQ(s.GetSampleRate(), 44100.0);
    EXPECT_TRUE(s.GetFrequencyDomain());

    auto reals = TQDRealBuffer::CreateValue(3, 2.0);
    TKNOperationRef realRow(new TKNSuppliedBufferOperation(*reals));
    s.ReceiveOperation(&GUID_QDRealArray, realRow.get());
    ASSERT_EQ(s.GetRowCount(), 1);
    EXPECT_EQ(s.GetDrawBuffers()[0]->Read(), reals->Read());  // shared, not copied

    const int32_t ints[] = {4, -5};
    // An integer row is stored as a row of reals that the store can read as doubles, -5 becoming
    // -5.0.
    auto intRow = TQDIntegerBuffer::CreateData(ints, 2);
    TKNOperationRef intOp(new TKNSuppliedBufferOperation(*intRow));
    s.ReceiveOperation(&GUID_QDIntegerArray, intOp.get());
    ASSERT_EQ(s.GetRowCount(), 2);
    EXPECT_EQ(s.GetDrawBuffers()[1]->GetItem(1), -5.0);

    TKNOperationRef other(new TKNQDPauseOperation);
    // Other operations leave the rows untouched.
    s.ReceiveOperation(&GUID_QDRealArray, other.get());
    EXPECT_EQ(s.GetRowCount(), 2);
}

TEST(WaterfallInput, MatrixOfThreeRowsIntoAStoreOfOne)
{
    TQDWaterfallBuffers s;
    s.AddBuffer(*TQDRealBuffer::CreateValue(2, 0.0));
    const double m[] = {1, 1, 2, 2, 3, 3};
    auto matrix = TQDRealMatrixBuffer::CreateData(m, 3, 2);
    TKNOperationRef op(new TKNSuppliedBufferOperation(*matrix));
    // Each matrix row becomes a row in order; afterwards the store holds only the three matrix
    // rows, without the earlier one.
    s.ReceiveOperation(&GUID_QDRealMatrix, op.get());
    const auto rows = s.GetDrawBuffers();
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i]->GetItem(0), i + 1.0);
}

TEST(WaterfallRules, YAxisLabelTable)
{
    struct Row {
        const char* own;
        bool designing;
        TQDDisplayAxisTicksMode mode;
        bool frequency;
        double rate;
        const char* expected;
    } rows[] = {
        {"", false, atmAuto, true, 44100.0, "kHz"},
        {"", false, atmAuto, true, 500.0, "Hz"},
        {"", false, atmAuto, true, 0.001, "mHz"},
        {"", false, atmAuto, true, 2e6, "Mhz"},
        {"", false, atmAuto, true, 2e9, "Hz (E-9)"},
        {"", false, atmAuto, true, 0.0, "kHz"},  // no rate reads as 10000
        {"", false, atmAuto, false, 44100.0, "Samples"},
        {"", false, atmFrequency, false, 44100.0, "kHz"},
        {"", false, atmIntensity, false, 44100.0, "Intensity"},
        {"", true, atmAuto, true, 44100.0, "Y Axis"},
        {"dB", false, atmAuto, true, 44100.0, "dB"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(QDWaterfallYAxisLabel(r.own, r.designing, r.mode, r.frequency, false, r.rate), r.expected) << r.rate;
}

TEST(WaterfallRules, ZoomWindowRules)
{
    // A window narrower than a row is widened to two rows from Min: 10 to 12.
    const auto w = QDWaterfallSetWindow(10.0, 10.00001, 1.0, 512.0);
    EXPECT_EQ(w.Min, 10.0);
    EXPECT_EQ(w.Max, 12.0);
    // Min above Max near the top is kept within the full range, ending at 512, two rows wide.
    const auto top = QDWaterfallSetWindow(511.5, 511.0, 1.0, 512.0);  // kept below the full range's end
    EXPECT_EQ(top.Min, 510.0);
    EXPECT_EQ(top.Max, 512.0);
    TQDZoomWindow r{0, 0};
    // Halving the width-2 window would go below two rows, so the zoom is refused.
    EXPECT_FALSE(QDWaterfallZoomBy({10.0, 12.0}, 0.5, 1.0, 512.0, true, r));
    // Doubling 10 to 12 adds 1 on each side.
    ASSERT_TRUE(QDWaterfallZoomBy({10.0, 12.0}, 2.0, 1.0, 512.0, true, r));
    EXPECT_EQ(r.Min, 9.0);
    EXPECT_EQ(r.Max, 13.0);
    ASSERT_TRUE(QDWaterfallZoomBy({10.0, 20.0}, 1.0, 1.0, 512.0, true, r));  // a change of 0 becomes a row
    EXPECT_EQ(r.Min, 9.0);
    EXPECT_EQ(r.Max, 21.0);
    // Y: the width-0.5 window halves around its centre 1.25, to 1.125 to 1.375.
    ASSERT_TRUE(QDWaterfallZoomBy({1.0, 1.5}, 0.5, 0.1, 10.0, false, r));  // Y: no row stop
    EXPECT_DOUBLE_EQ(r.Min, 1.125);
    EXPECT_DOUBLE_EQ(r.Max, 1.375);
}

TEST(WaterfallRules, SizeEditKeepsDigits)
{
    struct Row {
        const char* typed;
        const char* kept;
        int32_t size;
    } rows[] = {{"12a3", "123", 123}, {"", "", 1}, {"x", "", 1}, {"0", "0", 0}, {"99999999999", "99999999999", 1}};
    for (const auto& r : rows) {
        std::string text = r.typed;
        EXPECT_EQ(QDWaterfallSizeFromText(text), r.size) << r.typed;
        EXPECT_EQ(text, r.kept);
    }
}
