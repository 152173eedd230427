/*
 * Tests the double-valued buffer: element and byte sizes, the interfaces it answers, copy-on-write
 * sharing of one smart memory block between copies, index and range checks, resize rules, extreme
 * searches, raw file round-trips and conversions. Sharing is observed by comparing BlockOf of two
 * buffers. Writes on a block with more than one owner move the writer to a fresh block, while
 * reads and no-op value operations leave the sharing in place. The tests after the primitive-table
 * marker need the named primitives and check arithmetic results traced by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/buffers/QDSimpleDataBuffer.h"
#include "framework/buffers/QDTypedBuffers.h"
#include "platform/Errors.h"

using kv::platform::Ref;

namespace {

// Builds a buffer holding a copy of the given values.
Ref<TQDRealBuffer> Real(std::vector<double> values)
{
    return TQDRealBuffer::CreateData(values.data(), static_cast<uint32_t>(values.size()));
}

// Collects every element from Read() up to GetSize() for whole-buffer comparisons.
std::vector<double> Values(IQDRealBuffer& b) { return {b.Read(), b.Read() + b.GetSize()}; }

TEST(QDRealBuffer, SizesCountElementsAndBytes)
{
    auto b = TQDRealBuffer::CreateSize(1024);
    EXPECT_EQ(b->GetSize(), 1024u);
    // 1024 doubles take 8192 bytes.
    EXPECT_EQ(b->GetByteSize(), 8192u);
    auto empty = TQDRealBuffer::Create();
    EXPECT_EQ(empty->GetSize(), 0u);
    // An empty buffer still holds a block of the minimum capacity of 4 bytes.
    EXPECT_EQ(empty->MemoryBlock()->AllocatedSize(), 4u);
    EXPECT_EQ(b->RefCount(), 1);
}

TEST(QDRealBuffer, AnswersItsInterfacesAndNoOthers)
{
    Ref<IQDData> b = TQDRealBuffer::CreateSize(2);
    EXPECT_TRUE(dynamic_cast<IQDDataBuffer*>(b.get()));
    EXPECT_TRUE(dynamic_cast<IQDGenericBuffer*>(b.get()));
    EXPECT_TRUE(dynamic_cast<IQDLinearDataBuffer*>(b.get()));
    EXPECT_TRUE(dynamic_cast<IQDRealBuffer*>(b.get()));
    EXPECT_FALSE(dynamic_cast<IQDIntegerBuffer*>(b.get()));
    // GetInstance returns the same object as the basic-buffer base.
    EXPECT_EQ(b->GetInstance(), dynamic_cast<TQDBasicBuffer*>(b.get()));
}

TEST(QDRealBuffer, CopiesShareTheBlockUntilOneWrites)
{
    auto a = Real({1, 2, 3});
    // MakeCopy returns a new buffer object on the same block, which raises the owner count to 2.
    Ref<TQDBasicBuffer> copyBase = a->MakeCopy();
    auto* copy = dynamic_cast<TQDRealBuffer*>(copyBase.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(BlockOf(*copy), BlockOf(*a));
    EXPECT_EQ(BlockOf(*a)->CountOwners(), 2);

    // A write to the shared block moves the writer to a fresh block holding all the old values, so
    // the other buffer keeps its 2.
    copy->SetItem(1, 20);
    EXPECT_EQ(a->GetItem(1), 2);
    EXPECT_EQ(copy->GetItem(1), 20);
    EXPECT_EQ(copy->GetItem(2), 3);  // SetItem copies the old values
    EXPECT_NE(BlockOf(*copy), BlockOf(*a));

    TQDSmartBuffer* own = BlockOf(*a);
    a->SetItem(0, 10);  // alone on its block: in place
    EXPECT_EQ(BlockOf(*a), own);
    EXPECT_EQ(a->GetItem(0), 10);
}

TEST(QDRealBuffer, ByteWriteOnASharedBlockTakesAFreshBlock)
{
    auto a = Real({1, 2});
    auto b = TQDRealBuffer::CreateCopy(*a);
    // On a shared block ByteWrite returns b's fresh data, not a's, so the write below leaves a
    // untouched.
    uint8_t* written = b->ByteWrite();
    EXPECT_EQ(written, reinterpret_cast<uint8_t*>(b->Read()));
    EXPECT_NE(written, a->ByteRead());
    written[0] = 0xFF;
    EXPECT_EQ(Values(*a), (std::vector<double>{1, 2}));
}

TEST(QDRealBuffer, ByteModifyKeepsTheDataAndRemoveOwnerShipLetsOwnersWriteInPlace)
{
    auto a = Real({5, 6});
    auto reader = TQDRealBuffer::CreateCopy(*a);
    // After RemoveOwnerShip the copy still reads the block but no longer counts as an owner, so a
    // writes in place and the reader sees 7.
    reader->RemoveOwnerShip();
    EXPECT_FALSE(reader->OwnsData());
    TQDSmartBuffer* shared = BlockOf(*a);
    a->SetItem(0, 7);  // the reader is no owner: no copy
    EXPECT_EQ(BlockOf(*a), shared);
    EXPECT_EQ(reader->GetItem(0), 7);

    auto other = TQDRealBuffer::CreateCopy(*a);
    // ByteModify also moves the buffer to a fresh block, but it keeps the values, so element 1 is
    // still 6.
    uint8_t* modified = other->ByteModify();
    EXPECT_NE(BlockOf(*other), shared);
    EXPECT_EQ(reinterpret_cast<double*>(modified)[1], 6);
}

TEST(QDRealBuffer, ValueOperationsThatChangeNothingKeepTheSharedBlock)
{
    auto a = Real({1, 2});
    auto b = TQDRealBuffer::CreateCopy(*a);
    b->AddValue(0);
    b->SubtractValue(0);
    b->MultiplyValue(1);
    b->DivideValue(0);
    b->DivideValue(1);
    // None of these value operations unshares the block.
    EXPECT_EQ(BlockOf(*b), BlockOf(*a));
}

TEST(QDRealBuffer, IndexErrorsNameTheIndexAsUnsigned)
{
    auto b = Real({1, 2, 3});
    EXPECT_EQ(RangeErrorText([&] { b->GetItem(3); }), "Index out of range = 3");
    // -1 is reported as unsigned, that is 2^32 - 1.
    EXPECT_EQ(RangeErrorText([&] { b->GetItem(-1); }), "Index out of range = 4294967295");
    auto copy = TQDRealBuffer::CreateCopy(*b);
    EXPECT_EQ(RangeErrorText([&] { copy->SetItem(5, 0); }), "Index out of range = 5");
    EXPECT_NE(BlockOf(*copy), BlockOf(*b));  // SetItem made it unique before it raised
}

TEST(QDRealBuffer, ResizeCases)
{
    auto b = Real({1, 2, 3, 4});
    TQDSmartBuffer* block = BlockOf(*b);
    // A sole owner shrinking to 0 keeps its block, and growing back with preserve shows the old
    // values were never cleared.
    b->Resize(0, false);
    b->Resize(4, true);  // alone, within the capacity: the old values are back
    EXPECT_EQ(BlockOf(*b), block);
    EXPECT_EQ(Values(*b), (std::vector<double>{1, 2, 3, 4}));

    auto shared = TQDRealBuffer::CreateCopy(*b);
    shared->Resize(2, true);  // shrinking keeps even a shared block
    EXPECT_EQ(BlockOf(*shared), block);
    EXPECT_EQ(b->GetSize(), 4u);
    shared->Resize(3, true);  // growing a shared block copies it
    EXPECT_NE(BlockOf(*shared), block);
    EXPECT_EQ(Values(*shared), (std::vector<double>{1, 2, 3}));

    b->Resize(100, true);  // beyond the capacity: new block, old values kept
    EXPECT_EQ(b->GetItem(3), 4);
    EXPECT_EQ(b->GetSize(), 100u);
    TQDSmartBuffer* big = BlockOf(*b);
    b->Resize(50, false);  // without APreserve every change takes a new block
    EXPECT_NE(BlockOf(*b), big);
    EXPECT_THROW(b->Resize(1u << 28, false), kv::platform::EOutOfMemory);  // 2 GB
}

TEST(QDRealBuffer, AssignSharesAcrossTypesAndRefusesNonBuffers)
{
    auto a = Real({1.5, 2.5});
    auto i = TQDIntegerBuffer::CreateSize(1);
    // Assign shares the source block even across element types, and the integer view counts the
    // same 16 bytes as 4 elements.
    i->Assign(*a);
    EXPECT_EQ(BlockOf(*i), BlockOf(*a));
    EXPECT_EQ(i->GetSize(), 4u);  // 16 bytes read as 32-bit integers
    EXPECT_TRUE(a->IsEqual(*TQDRealBuffer::CreateCopy(*a)));
    EXPECT_FALSE(a->IsEqual(*i));  // the real buffer wants a real buffer

    // A basic buffer that answers none of the data-buffer interfaces, so Assign cannot cast it and
    // raises EIntfCastError.
    struct NotABuffer : TQDBasicBuffer {
        Ref<TQDBasicBuffer> MakeCopy() override { return nullptr; }
    };
    Ref<NotABuffer> stranger(new NotABuffer);
    EXPECT_THROW(a->Assign(*stranger), kv::platform::EIntfCastError);
}

TEST(QDRealBuffer, RestrictedExtremesSkipMissingValueMarks)
{
    struct Case {
        std::vector<double> values;
        bool minimum;
        int from, to;
        double expected;
    } cases[] = {
        {{1.7e308, 3, 2}, true, 0, 3, 0.0},
        {{4, 1.7e308, 3}, true, 0, 3, 3.0},
        {{-1.7e308, -3, -2}, false, 0, 3, 0.0},
        {{5, 1, 9}, false, -3, 100, 9.0},
        {{5, 1, 9}, true, 2, 0, 9.0},  // backwards: only the first element
        {{}, true, 0, 3, 0.0},
    };
    // Out-of-range bounds clamp, so -3..100 covers all three values and the maximum is 9, and an
    // empty buffer returns 0.
    for (const auto& c : cases) {
        auto b = Real(c.values);
        EXPECT_EQ(c.minimum ? b->GetMinRestricted(c.from, c.to) : b->GetMaxRestricted(c.from, c.to), c.expected);
    }
}

TEST(QDRealBuffer, SaveAndLoadRawBytes)
{
    const std::string path = ::testing::TempDir() + "kv_real_buffer.raw";
    std::vector<double> values(16);
    for (int i = 0; i < 16; ++i)
        values[static_cast<std::size_t>(i)] = i * 0.5;
    // The file holds the raw doubles, 16 × 8 = 128 bytes.
    Real(values)->SaveToFile(path);
    auto loaded = TQDRealBuffer::CreateSize(16);
    loaded->LoadFromFile(path);
    EXPECT_EQ(Values(*loaded), values);
    {
        std::ofstream shortFile(path, std::ios::binary | std::ios::trunc);
        shortFile << std::string(100, 'x');
    }
    // 100 bytes are too few for the 16 elements, so loading raises, and the buffer keeps its
    // values.
    EXPECT_THROW(loaded->LoadFromFile(path), kv::platform::Exception);
    EXPECT_EQ(Values(*loaded), values);
    std::remove(path.c_str());
}

TEST(QDRealBuffer, ToShortKeepsTheLow16BitsWithoutSaturating)
{
    auto b = Real({1.5, 2.5, -1.5, 65537.0, -70000.7, 1e300});
    std::vector<int16_t> rounded(6), truncated(6);
    // Rounding sends halves to the even neighbour (1.5 and 2.5 both give 2, -1.5 gives -2), while
    // truncation cuts toward zero. Both keep only the low 16 bits, so 65537 becomes 1.
    b->ToShort(rounded, true);
    b->ToShort(truncated, false);
    EXPECT_EQ(rounded, (std::vector<int16_t>{2, 2, -2, 1, static_cast<int16_t>(-70001 & 0xFFFF), 0}));
    EXPECT_EQ(truncated, (std::vector<int16_t>{1, 2, -1, 1, static_cast<int16_t>(-70000 & 0xFFFF), 0}));
}

TEST(QDRealBuffer, CallerArraysAndCopyRangesAreChecked)
{
    auto b = Real({1, 2, 3});
    std::vector<int32_t> small(2);
    // A destination of 2 elements is shorter than the 3-element buffer, which raises ERangeError.
    EXPECT_THROW(b->ToInt(small, true), kv::platform::ERangeError);
    std::vector<float> floats(2);
    EXPECT_THROW(b->FromSingle(floats), kv::platform::ERangeError);
    auto d = TQDRealBuffer::CreateSize(3);
    // Copying 2 elements from index 2 of a 3-element buffer would need index 3, the index that the
    // message names.
    EXPECT_EQ(RangeErrorText([&] { b->CopyData(2, *d, 0, 2); }), "Index out of range = 3");
    EXPECT_THROW(b->CopyData(0, *d, 2, 2), kv::platform::ERangeError);
    EXPECT_THROW(b->CopyData(0xFFFFFFFFu, *d, 0, 2), kv::platform::ERangeError);  // no wrap-around
    EXPECT_THROW(b->Convolve(*b, *b), kv::platform::ERangeError);                 // needs 5 places, has 3
}

// ---- through the primitive table ----

TEST(QDRealBuffer, DivideReplacesQuotientsOfZeroDivisors)
{
    KV_REQUIRE_PRIMITIVE(ippsDiv_64f_I);
    auto x = Real({6, 5, -5, 0});
    x->Divide(*Real({2, 0, 0, 0}));
    // As traced here, 6/2 = 3, a positive value over a zero divisor gives 1e15, and a negative or
    // zero value over zero gives -1e14.
    EXPECT_EQ(Values(*x), (std::vector<double>{3, 1e15, -1e14, -1e14}));
}

TEST(QDRealBuffer, ArithmeticCoversTheCommonLengthOnly)
{
    KV_REQUIRE_PRIMITIVE(ippsAdd_64f_I);
    auto x = Real({1, 1, 1, 1, 1});
    // Only the first three elements change, so the last two stay 1.
    x->Add(*Real({1, 2, 3}));
    EXPECT_EQ(Values(*x), (std::vector<double>{2, 3, 4, 1, 1}));
    x->Multiply(*Real({2, 2}));
    EXPECT_EQ(Values(*x), (std::vector<double>{4, 6, 4, 1, 1}));
    x->SubtractValue(1);
    x->DivideValue(2);
    // (4 - 1) / 2 = 1.5 and (1 - 1) / 2 = 0.
    EXPECT_EQ(Values(*x), (std::vector<double>{1.5, 2.5, 1.5, 0, 0}));
}

TEST(QDRealBuffer, CopyDataCountsElementsBetweenRealBuffers)
{
    KV_REQUIRE_PRIMITIVE(ippsCopy_8u);
    std::vector<double> source(10), target(10, -1);
    for (int i = 0; i < 10; ++i)
        source[static_cast<std::size_t>(i)] = i;
    auto x = Real(source);
    auto d = Real(target);
    auto dShared = TQDRealBuffer::CreateCopy(*d);
    // Copies five elements, from source index 2 to target index 0.
    x->CopyData(2, *d, 0, 5);
    EXPECT_EQ(Values(*d), (std::vector<double>{2, 3, 4, 5, 6, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Values(*dShared), target);  // the target was made unique first

    auto bytes = TQDBlockBuffer::CreateSize(8);
    x->CopyData(8, *bytes, 0, 8);  // another type: offsets and count in bytes
    double second;
    std::memcpy(&second, bytes->Read(), 8);
    // Byte offset 8 is the start of the second double, which is 1.
    EXPECT_EQ(second, 1.0);
}

TEST(QDRealBuffer, NormalizeInPlaceLeavesASharingBufferAlone)
{
    KV_REQUIRE_PRIMITIVE(ippsNormalize_64f);
    auto x = Real({3, 5});
    auto other = TQDRealBuffer::CreateCopy(*x);
    // Normalize(1, 2) gives (x - 1) / 2, so 3 becomes 1 and 5 becomes 2. x is moved off the shared
    // block first, so other keeps 3 and 5.
    x->Normalize(1, 2);
    EXPECT_EQ(Values(*x), (std::vector<double>{1, 2}));
    EXPECT_EQ(Values(*other), (std::vector<double>{3, 5}));
}

TEST(QDRealBuffer, NormalizeByZeroRaisesAndKeepsTheValues)
{
    KV_REQUIRE_PRIMITIVE(ippsNormalize_64f);
    KV_REQUIRE_PRIMITIVE(ippsNormalize_64fc);
    // A zero divisor, the tiny 1e-308 and NaN all raise EDivByZero. The shared block stays equal
    // afterwards, so the check comes before any unsharing or write.
    for (double divisor : {0.0, 1e-308, std::nan("")}) {
        SCOPED_TRACE(divisor);
        auto x = Real({3, 5});
        auto shared = TQDRealBuffer::CreateCopy(*x);
        EXPECT_THROW(x->Normalize(1, divisor), kv::platform::EDivByZero);
        EXPECT_EQ(Values(*x), (std::vector<double>{3, 5}));
        EXPECT_EQ(BlockOf(*x), BlockOf(*shared));
        auto alone = Real({7});
        EXPECT_THROW(alone->Normalize(0, divisor), kv::platform::EDivByZero);
        EXPECT_EQ(alone->GetItem(0), 7);

        const Ipp64fc values[] = {{1, 2}, {3, 4}};
        auto c = TQDComplexBuffer::CreateData(values, 2);
        EXPECT_THROW(c->Normalize({1, 1}, divisor), kv::platform::EDivByZero);
        EXPECT_EQ(c->GetItem(1).re, 3);
        EXPECT_EQ(c->GetItem(1).im, 4);
    }
}

TEST(QDRealBuffer, FromOperationsWriteBeforeTheyRead)
{
    KV_REQUIRE_PRIMITIVE(ippsSqr_64f);
    auto x = Real({2, -3});
    auto copy = TQDRealBuffer::CreateCopy(*x);
    x->SqrFrom(*copy);  // source shares x's block: x moves to a new block, reads the old
    EXPECT_EQ(Values(*x), (std::vector<double>{4, 9}));
    EXPECT_EQ(Values(*copy), (std::vector<double>{2, -3}));
    x->AbsFrom(*Real({-1}));
    EXPECT_EQ(x->GetItem(0), 1);
}

TEST(QDRealBuffer, StatisticsAndRanges)
{
    KV_REQUIRE_PRIMITIVE(ippsMin_64f);
    KV_REQUIRE_PRIMITIVE(ippsStdDev_64f);
    std::vector<double> ten(10, 7.0);
    // The backwards range 5..3 gives 0, not one of the 7s.
    EXPECT_EQ(Real(ten)->GetMin(5, 3), 0.0);
    EXPECT_EQ(Real({3, 1, 2})->GetMin(-4, 100), 1.0);
    EXPECT_EQ(Real({3, 1, 2})->GetMax(1, 3), 2.0);
    EXPECT_EQ(Real({3, 1, 2})->GetMax(7, 9), 2.0);  // from clamps to N - 1, to to N: the last element
    int32_t index = -1;
    // The minimum 1 occurs at indices 1 and 2, and the first of them is reported.
    EXPECT_EQ(Real({3, 1, 1})->GetMinIndex(index), 1.0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Real({})->GetMaxIndex(index), 0.0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Real({2, 4})->Mean(), 3.0);
    EXPECT_EQ(Real({})->Mean(), 0.0);
    EXPECT_EQ(Real({5})->StdDev(), 0.0);
    // For {1, 3} the mean is 2 and the squared deviations sum to 2; divided by n - 1 = 1 this
    // gives a root of √2.
    EXPECT_DOUBLE_EQ(Real({1, 3})->StdDev(), std::sqrt(2.0));
    // Only the common length counts: 1·4 + 2·5 = 14.
    EXPECT_EQ(Real({1, 2, 3})->Dot(*Real({4, 5})), 14.0);
    // With differences of 3 and 4, type 0 sums the magnitudes to 7, type 2 gives the larger
    // magnitude 4, and the unknown type 9 gives 0.
    EXPECT_EQ(Real({1, 2})->Norm(*Real({4, -2}), 0), 7.0);
    EXPECT_EQ(Real({1, 2})->Norm(*Real({4, -2}), 2), 4.0);
    EXPECT_EQ(Real({1, 2})->Norm(*Real({4, -2}), 9), 0.0);
}

TEST(QDRealBuffer, ConversionsAndThresholds)
{
    KV_REQUIRE_PRIMITIVE(ippsConvert_64f32s_Sfs);
    auto x = Real({2.5, -2.5, 1e12});
    std::vector<int32_t> ints(3);
    x->ToInt(ints, true);
    // Halves round to even (2.5 gives 2, -2.5 gives -2), and 1e12 saturates at 2147483647, unlike
    // ToShort.
    EXPECT_EQ(ints, (std::vector<int32_t>{2, -2, 2147483647}));
    x->ToInt(ints, false);
    EXPECT_EQ(ints[0], 2);
    const int16_t shorts[] = {-3, 4};
    auto fromShort = TQDRealBuffer::CreateSmallIntData(shorts, 2);
    EXPECT_EQ(Values(*fromShort), (std::vector<double>{-3, 4}));
    const uint32_t cardinals[] = {4000000000u};
    // The cardinal is read as unsigned, so it gives 4e9, not a negative value.
    EXPECT_EQ(TQDRealBuffer::CreateCardinalData(cardinals, 1)->GetItem(0), 4e9);
    // With false, values above 1 are capped at 1 (2.5 and 1e12). With true and 0, the -2.5 is then
    // raised to 0.
    x->Threshold(false, 1.0);
    EXPECT_EQ(Values(*x), (std::vector<double>{1, -2.5, 1}));
    x->Threshold(true, 0.0);
    EXPECT_EQ(Values(*x), (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(Values(*TQDRealBuffer::CreateValue(2, 0.25)), (std::vector<double>{0.25, 0.25}));
}

TEST(QDRealBuffer, CorrelationsAndConvolution)
{
    KV_REQUIRE_PRIMITIVE(ippsConv_64f);
    KV_REQUIRE_PRIMITIVE(ippsAutoCorr_NormB_64f);
    KV_REQUIRE_PRIMITIVE(ippsCrossCorr_64f);
    auto conv = TQDRealBuffer::CreateSize(3);
    // Lengths 2 and 2 give 3 outputs: 1, then 1 + 2, then 2.
    conv->Convolve(*Real({1, 2}), *Real({1, 1}));
    EXPECT_EQ(Values(*conv), (std::vector<double>{1, 3, 2}));
    auto s = Real({1, 2, 3});
    auto plain = TQDRealBuffer::CreateSize(3);
    // At lag 0 the sums are 1 + 4 + 9 = 14, 2 + 6 = 8 and 3. With 2 each is divided by n - lag:
    // 14/3, 8/2 and 3/1.
    plain->AutoCorr(*s, 0);
    EXPECT_EQ(Values(*plain), (std::vector<double>{14, 8, 3}));
    plain->AutoCorr(*s, 2);  // divided by n - lag
    EXPECT_EQ(Values(*plain), (std::vector<double>{14.0 / 3, 4, 3}));
    auto cross = TQDRealBuffer::CreateSize(2);
    // Sliding {1, 1} over {1, 2, 3} gives 1 + 2 = 3 and 2 + 3 = 5.
    cross->CrossCorr(*Real({1, 1}), *Real({1, 2, 3}), 0);
    EXPECT_EQ(Values(*cross), (std::vector<double>{3, 5}));
}

}  // namespace
