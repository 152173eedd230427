/*
 * Checks the sample arithmetic of THCAudioBuffer at 8, 16, 24 and 32 bits: buffer with buffer,
 * whole-buffer and single-channel constants, Zero and MultiplyByReal. Buffers come from
 * MakeBuffer(bits, channels, interleaved samples, optional speaker mask) and are read back through
 * SamplesOf, ChannelOf or GetSample. The tables pin each width's overflow rule. 8-bit samples are
 * centred on 127, 16-bit results saturate and 24-bit ones wrap. 32-bit results wrap or saturate
 * depending on the operation.
 */
#include <climits>

#include "AudioTestSupport.h"

namespace {

// Speaker masks for MakeBuffer, so that channels can be paired by speaker rather than by position.
constexpr THCSpeakers FL = SpeakerBit(spFrontLeft), FR = SpeakerBit(spFrontRight), FC = SpeakerBit(spFrontCenter);

using Values = std::vector<int32_t>;

TEST(AudioArithmetic, BufferWithBufferMembersByWidth)
{
    enum Op { Add, Sub, Mul, Div };
    struct Case {
        uint32_t bits;
        Op op;
        int32_t d, s, expected;
    };
    // Trace of the 8-bit Sub row: 50 lies 77 below 127 and 100 lies 27 below, so −77 − (−27) =
    // −50, stored as 77. Division at 16 bits takes 3.5 to 4, while 24 and 32 bits give −7/2 = −3.
    // At 32 bits, 65536 × 65536 = 2^32 keeps its low 32 bits, which are 0.
    const Case cases[] = {
        {8, Add, 200, 200, 17},  // 200 + 73 = 273, low byte
        {8, Add, 50, 127, 50},   // adding silence changes nothing
        {8, Sub, 50, 100, 77},
        {8, Mul, 137, 129, 147},         // 10 × 2 around 127
        {8, Div, 200, 127, 127},         // a silent divisor
        {8, Div, 47, 131, 107},          // -80 div 4 = -20
        {16, Add, 30000, 10000, 32767},  // saturated by the primitive
        {16, Sub, -30000, 10000, -32768},
        {16, Mul, 300, 300, 32767},
        {16, Div, 7, 2, 4},               // 3.5 to even
        {24, Add, 8388607, 1, -8388608},  // wraps
        {24, Mul, -3, 5, -15},
        {24, Div, -7, 2, -3},
        {32, Add, INT32_MAX, 1, INT32_MIN},
        {32, Mul, 65536, 65536, 0},
        {32, Div, -7, 2, -3},
    };
    for (const Case& c : cases) {
        // One stereo frame with the same value in both channels, so each case checks both
        // channels.
        auto d = MakeBuffer(c.bits, 2, {c.d, c.d});
        auto s = MakeBuffer(c.bits, 2, {c.s, c.s});
        switch (c.op) {
            case Add: d->Add(*s); break;
            case Sub: d->Subtract(*s); break;
            case Mul: d->Multiply(*s); break;
            case Div: d->Divide(*s); break;
        }
        EXPECT_EQ(SamplesOf(*d), (Values{c.expected, c.expected}))
            << c.bits << " bits, op " << c.op << ": " << c.d << ", " << c.s;
    }
}

TEST(AudioArithmetic, AMonoBufferAppliesToEveryChannel)
{
    // Only the first two frames pair with the mono buffer. 30000 + 10000 saturates to 32767, 1 +
    // 10000 gives 10001, and 5 and 6 each gain 10.
    auto stereo = MakeBuffer(16, 2, {30000, 1, 5, 6, 7, 8});
    auto mono = MakeBuffer(16, 1, {10000, 10});
    stereo->Add(*mono);
    // The common length is the shorter buffer's: the third frame stays.
    EXPECT_EQ(SamplesOf(*stereo), (Values{32767, 10001, 15, 16, 7, 8}));
}

TEST(AudioArithmetic, ChannelsPairBySpeaker)
{
    // d's FL pairs with s's FL (10) and d's FC with s's FC (30), giving 11 and 32. s's FR has no
    // partner and is skipped.
    auto d = MakeBuffer(16, 2, {1, 2}, FL | FC);
    auto s = MakeBuffer(16, 3, {10, 20, 30}, FL | FR | FC);
    d->Add(*s);
    EXPECT_EQ(SamplesOf(*d), (Values{11, 32}));
}

TEST(AudioArithmetic, ReadsStayInsideANarrowerSourceBuffer)
{
    auto d = MakeBuffer(32, 1, {1, 1, 1, 1});
    // Read as 32-bit samples at the source's 2-byte step: bytes 0-3, 2-5,
    // 4-7; a fourth read would pass the end of the source's 8 bytes.
    auto s = MakeBuffer(16, 1, {2, 0, 3, 0});
    d->Add(*s);
    // The middle read sees bytes 0, 0, 3, 0, which adds 0x30000. The last destination sample gets
    // no read and stays 1.
    EXPECT_EQ(ChannelOf(*d, 0), (Values{3, 1 + 0x30000, 4, 1}));
}

TEST(AudioArithmetic, WideDivisionByZeroRaisesTheDivisionError)
{
    // The first divisor divides 5 by 0. The second divides INT32_MIN by −1, whose quotient 2^31
    // does not fit, so it raises the overflow error instead.
    auto d32 = MakeBuffer(32, 1, {5, INT32_MIN});
    EXPECT_THROW(d32->Divide(*MakeBuffer(32, 1, {0, 1})), kv::platform::EDivByZero);
    EXPECT_THROW(d32->Divide(*MakeBuffer(32, 1, {1, -1})), kv::platform::EIntOverflow);
    EXPECT_THROW(MakeBuffer(24, 1, {5})->DivideValue(0), kv::platform::EDivByZero);
    EXPECT_THROW(MakeBuffer(32, 1, {5})->DivideChannelValue(0, 0), kv::platform::EDivByZero);
}

TEST(AudioArithmetic, WholeBufferConstants)
{
    struct Case {
        uint32_t bits;
        char op;
        int32_t d, v, expected;
    };
    // At 8 bits SetValue(0) stores silence (127), but the other constants act on the raw byte and
    // clamp to 0..255: 250+10 → 255, 5−10 → 0, 100×3 → 255. At 24 bits AddValue wraps, while at 32
    // bits it saturates.
    const Case cases[] = {
        {8, '=', 0, 0, 127},
        {8, '+', 100, 10, 110},  // raw bytes, no offset
        {8, '+', 250, 10, 255},
        {8, '-', 5, 10, 0},
        {8, '*', 100, 3, 255},
        {8, '/', 100, 3, 33},
        {16, '=', 0, -5, -5},
        {16, '+', 32000, 1000, 32767},
        {16, '*', 3, 5, 15},
        {16, '/', 5, 2, 2},
        {24, '=', 0, -1, -1},
        {24, '+', 8388607, 1, -8388608},
        {24, '/', -9, 2, -4},
        {32, '=', 0, 7, 7},
        {32, '+', INT32_MAX, 1, INT32_MAX},  // saturated by the primitive
        {32, '/', -9, 2, -4},
    };
    for (const Case& c : cases) {
        auto b = MakeBuffer(c.bits, 2, {c.d, c.d});
        switch (c.op) {
            case '=': b->SetValue(c.v); break;
            case '+': b->AddValue(c.v); break;
            case '-': b->SubtractValue(c.v); break;
            case '*': b->MultiplyValue(c.v); break;
            case '/': b->DivideValue(c.v); break;
        }
        EXPECT_EQ(SamplesOf(*b), (Values{c.expected, c.expected})) << c.bits << " bits " << c.op << c.v;
    }
}

TEST(AudioArithmetic, ChannelConstantsTouchOneChannel)
{
    for (uint32_t bits : {8u, 16u, 24u, 32u}) {
        // Three channels and two frames, so channel 1 holds 20 and 21. +5 gives 25 and 26, −1 on
        // channel 2 gives 29 and 30, and ×2 on channel 0 gives 20 and 22. /2 then restores 10 and
        // 11.
        auto b = MakeBuffer(bits, 3, {10, 20, 30, 11, 21, 31});
        b->AddChannelValue(1, 5);
        b->SubtractChannelValue(2, 1);
        b->MultiplyChannelValue(0, 2);
        EXPECT_EQ(SamplesOf(*b), (Values{20, 25, 29, 22, 26, 30})) << bits;
        b->DivideChannelValue(0, 2);
        b->SetChannelValue(2, 0);  // raw 0, also at 8 bits
        EXPECT_EQ(SamplesOf(*b), (Values{10, 25, 0, 11, 26, 0})) << bits;
        // Index 3 is one past the last of three channels, and both Set and Add reject it with the
        // same text.
        EXPECT_EQ(RangeErrorText([&] { b->SetChannelValue(3, 0); }), "Channel out of range = 3");
        EXPECT_EQ(RangeErrorText([&] { b->AddChannelValue(3, 0); }), "Channel out of range = 3");
    }
    // Unlike 32-bit AddValue, which saturates, AddChannelValue wraps.
    auto wraps = MakeBuffer(32, 1, {INT32_MAX});
    wraps->AddChannelValue(0, 1);
    EXPECT_EQ(wraps->GetSample(0, 0), INT32_MIN);
}

TEST(AudioArithmetic, ZeroIsSilenceForEveryWidth)
{
    for (uint32_t bits : {8u, 16u, 20u, 32u}) {
        auto b = MakeBuffer(bits, 2, {1, 2, 3, 4});
        b->Zero();
        const int32_t silence = bits == 8 ? 127 : 0;
        EXPECT_EQ(SamplesOf(*b), (Values(4, silence))) << bits;
    }
}

TEST(AudioArithmetic, MultiplyByRealRoundsToEvenAndWraps)
{
    struct Case {
        uint32_t bits;
        double factor;
        int32_t in, out;
    };
    // Ties go to even: 1.5 → 2, −1.5 → −2, 2.5 → 2. Overflow wraps, as in 40000 − 65536 = −25536.
    // At 8 bits the factor scales the distance from 127: 227 (+100) halves to 177, and 0 (−127)
    // doubles to −254, which wraps to 129. A factor of 1e300 yields 0.
    const Case cases[] =
        {
            {16, 0.5, 3, 2},        {16, 0.5, -3, -2},  {16, 2.0, 20000, -25536},
            {24, 2.0, 8388607, -2}, {32, 0.5, 5, 2},    {32, 2.0, INT32_MAX, -2},
            {8, 0.0, 200, 127},     {8, 0.5, 227, 177}, {8, 2.0, 0, 129},  // around 127; -254 wraps
            {16, 1e300, 3, 0},
        };
    for (const Case& c : cases) {
        auto b = MakeBuffer(c.bits, 1, {c.in});
        b->MultiplyByReal(c.factor);
        EXPECT_EQ(b->GetSample(0, 0), c.out) << c.bits << " bits × " << c.factor << ": " << c.in;
    }
}

TEST(AudioArithmetic, MultiplyByOneCopiesASharedBlockButNoSample)
{
    auto a = MakeBuffer(16, 1, {3, -3});
    auto b = THCAudioBuffer::CreateCopy(*a);
    // The factor 1.0 leaves every sample of b as it was, yet afterwards b has a data container of
    // its own, distinct from a's.
    b->MultiplyByReal(1.0);
    EXPECT_NE(a->DataContainer(), b->DataContainer());
    EXPECT_EQ(ChannelOf(*b, 0), (Values{3, -3}));
}

}  // namespace
