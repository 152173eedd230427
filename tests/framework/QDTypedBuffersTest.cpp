/*
 * Checks the typed buffer classes: element counts and byte sizes, index range errors, integer
 * shifts and remainders, division faults, and complex and matrix arithmetic. Small helpers build
 * integer and real buffers from vectors and read integer contents back. BlockOf compares
 * underlying storage, which shows whether a copy still shares its source's block or has taken its
 * own. Tests that call KV_REQUIRE_PRIMITIVE need those named primitives before they run.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/buffers/QDTypedBuffers.h"
#include "platform/Errors.h"

using kv::platform::Ref;

namespace {

Ref<TQDIntegerBuffer> Ints(std::vector<int32_t> v)
{
    // The vector's size is cast to uint32_t and passed with its data.
    return TQDIntegerBuffer::CreateData(v.data(), static_cast<uint32_t>(v.size()));
}
// Copies GetSize elements starting at Read().
std::vector<int32_t> Values(IQDIntegerBuffer& b) { return {b.Read(), b.Read() + b.GetSize()}; }
Ref<TQDRealBuffer> Real(std::vector<double> v)
{
    return TQDRealBuffer::CreateData(v.data(), static_cast<uint32_t>(v.size()));
}

TEST(QDTypedBuffers, SizesAndElementTypes)
{
    auto i = TQDIntegerBuffer::CreateSize(3);
    EXPECT_EQ(i->GetSize(), 3u);
    // 3 four-byte integers make 12 bytes; complex elements take 16 bytes each (48), block elements
    // 1 byte (3).
    EXPECT_EQ(i->GetByteSize(), 12u);
    EXPECT_EQ(TQDComplexBuffer::CreateSize(3)->GetByteSize(), 48u);
    EXPECT_EQ(TQDBlockBuffer::CreateSize(3)->GetByteSize(), 3u);
    EXPECT_EQ(RangeErrorText([&] { i->GetItem(3); }), "Index out of range = 3");
    // -2 converts to the unsigned 32-bit index 4294967294, which the error text shows.
    EXPECT_EQ(RangeErrorText([&] { TQDBlockBuffer::CreateSize(1)->SetItem(-2, 0); }),
              "Index out of range = 4294967294");
    // Both hold 12 bytes, but the classes differ, so they are not equal.
    EXPECT_FALSE(i->IsEqual(*TQDBlockBuffer::CreateSize(12)));  // another class
}

TEST(QDIntegerBuffer, ShiftsAndRemaindersWithoutThePrimitives)
{
    auto x = Ints({-8, 1});
    // -8 shifted as unsigned by 1 gives 0x7FFFFFFC = 2147483644; a count of 33 acts as 1, so 1
    // becomes 0.
    x->RShift(*Ints({1, 33}));  // unsigned, counts modulo 32
    EXPECT_EQ(Values(*x), (std::vector<int32_t>{2147483644, 0}));
    x = Ints({3, -1});
    // 3 << 30 = 0xC0000000; 32 acts as 0, leaving -1 unchanged.
    x->LShift(*Ints({30, 32}));
    EXPECT_EQ(Values(*x), (std::vector<int32_t>{static_cast<int32_t>(0xC0000000u), -1}));
    x = Ints({7, -7});
    x->ModBuffer(*Ints({3, 3}));
    // The remainder keeps the dividend's sign: 7 % 3 = 1, -7 % 3 = -1.
    EXPECT_EQ(Values(*x), (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(Ints({4, 9, 2})->GetMinValue(), 2);
    EXPECT_EQ(Ints({4, 9, 2})->GetMaxValue(), 9);
    // An empty buffer reports 0 as its maximum.
    EXPECT_EQ(Ints({})->GetMaxValue(), 0);
}

TEST(QDIntegerBuffer, DivisionFaultsRaiseAtTheirElement)
{
    auto x = Ints({7, 8, 9});
    EXPECT_THROW(x->ModBuffer(*Ints({2, 0, 2})), kv::platform::EDivByZero);
    // 7 % 2 = 1 is written, 8 % 0 throws, and 9 is never reached.
    EXPECT_EQ(Values(*x), (std::vector<int32_t>{1, 8, 9}));  // the element before is done
    x = Ints({5, INT32_MIN, 3});
    EXPECT_THROW(x->ModValue(-1), kv::platform::EIntOverflow);
    // 5 % -1 = 0 is written before INT32_MIN % -1 raises the overflow.
    EXPECT_EQ(Values(*x), (std::vector<int32_t>{0, INT32_MIN, 3}));
    EXPECT_THROW(Ints({1})->ModValue(0), kv::platform::EDivByZero);
    x = Ints({6, INT32_MIN});
    EXPECT_THROW(x->DivideValue(-1), kv::platform::EIntOverflow);
    // 6 / -1 = -6 is written before INT32_MIN / -1 throws.
    EXPECT_EQ(x->GetItem(0), -6);
    auto shared = Ints({4});
    auto copy = TQDIntegerBuffer::CreateCopy(*shared);
    copy->DivideValue(0);  // never divides by 0
    copy->DivideValue(1);
    copy->AddValue(0);
    copy->AndValue(-1);
    // Equal blocks show none of these four calls made the copy leave shared's storage.
    EXPECT_EQ(BlockOf(*copy), BlockOf(*shared));

    auto bytes = TQDBlockBuffer::CreateSize(2);
    bytes->Write()[0] = 200;
    bytes->Write()[1] = 9;
    auto divisors = TQDBlockBuffer::CreateSize(2);
    divisors->Write()[0] = 7;
    divisors->Write()[1] = 0;
    EXPECT_THROW(bytes->Divide(*divisors), kv::platform::EDivByZero);
    // 200 / 7 truncates to 28 before 9 / 0 throws.
    EXPECT_EQ(bytes->GetItem(0), 28);
}

TEST(QDIntegerBuffer, ArithmeticThroughThePrimitives)
{
    KV_REQUIRE_PRIMITIVE(ippsSubC_32s_ISfs);
    KV_REQUIRE_PRIMITIVE(ippsRShiftC_32s_I);
    auto shared = Ints({1, 2});
    auto x = TQDIntegerBuffer::CreateCopy(*shared);
    x->SubtractValue(0);  // runs also for 0: the block is copied
    EXPECT_NE(BlockOf(*x), BlockOf(*shared));
    auto y = Ints({-8});
    y->RShiftValue(1);
    // -8 >> 1 = -4 here, keeping the sign, unlike the unsigned RShift above.
    EXPECT_EQ(y->GetItem(0), -4);
    // x is {1, 2}: 1 + INT32_MAX saturates and 2 + 5 = 7; the third element has no partner.
    x->Add(*Ints({INT32_MAX, 5, 5}));
    EXPECT_EQ(Values(*x), (std::vector<int32_t>{INT32_MAX, 7}));  // saturated, common length
    // Dividing INT32_MAX by 0 leaves INT32_MAX here.
    x->Divide(*Ints({0, 2}));
    EXPECT_EQ(Values(*x), (std::vector<int32_t>{INT32_MAX, 4}));  // 7 / 2 = 3.5 rounds to even
    // Common length 2: 1·4 + 2·5 = 14.
    EXPECT_EQ(Ints({1, 2, 3})->Dot(*Ints({4, 5})), 14);
    x->XorValue(1);
    x->Zero();
    EXPECT_EQ(Values(*x), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Values(*TQDIntegerBuffer::CreateValue(2, -3)), (std::vector<int32_t>{-3, -3}));
}

TEST(QDIntegerBuffer, CopyDataCountsElementsOnlyBetweenIntegerBuffers)
{
    KV_REQUIRE_PRIMITIVE(ippsCopy_8u);
    auto x = Ints({1, 2, 3, 4});
    auto d = Ints({0, 0, 0});
    // Copies 2 elements from x index 1 into d from index 1.
    x->CopyData(1, *d, 1, 2);
    EXPECT_EQ(Values(*d), (std::vector<int32_t>{0, 2, 3}));
    // Source and destination share x's block: {3, 4} lands at the front.
    x->CopyData(2, *x, 0, 2);  // within one block
    EXPECT_EQ(Values(*x), (std::vector<int32_t>{3, 4, 3, 4}));
}

TEST(QDComplexBuffer, CopyDataCountsBytesAndSetBufferTakesTheShorterLength)
{
    KV_REQUIRE_PRIMITIVE(ippsRealToCplx_64f);
    auto c = TQDComplexBuffer::CreateValue(2, {1, 2});
    auto d = TQDComplexBuffer::CreateValue(2, {0, 0});
    c->CopyData(6, *d, 6, 2);  // 2 bytes, not 2 elements: the top bytes of 1.0
    EXPECT_EQ(d->GetItem(0).re, 1.0);
    EXPECT_EQ(d->GetItem(0).im, 0.0);
    // Element 1 stays zero, since only bytes 6 and 7 of element 0 were written.
    EXPECT_EQ(d->GetItem(1).re, 0.0);

    auto z = TQDComplexBuffer::Create();
    // Real parts come from the first buffer and imaginary parts from the second, over the shorter
    // length 3.
    z->SetBuffer(*Real({1, 2, 3, 4}), *Real({5, 6, 7}));
    ASSERT_EQ(z->GetSize(), 3u);
    EXPECT_EQ(z->GetItem(2).re, 3.0);
    EXPECT_EQ(z->GetItem(2).im, 7.0);
    auto im = z->GetImaginary();
    EXPECT_EQ(im->GetItem(1), 6.0);
    auto power = z->PowerSpectrum();
    // |1 + 5i|² = 1 + 25 = 26.
    EXPECT_EQ(power->GetItem(0), 26.0);
    // (1 + 5i)·i = -5 + i.
    z->MultiplyValue(0, 1);  // × i
    EXPECT_EQ(z->GetItem(0).re, -5.0);
    EXPECT_EQ(z->GetItem(0).im, 1.0);
    // Over the common length 1, (-5 + i)·i = -1 - 5i, so neither operand is conjugated.
    const Ipp64fc dot = z->Dot(*TQDComplexBuffer::CreateValue(1, {0, 1}));
    EXPECT_EQ(dot.re, -1.0);
    EXPECT_EQ(dot.im, -5.0);
}

TEST(QDRealMatrixBuffer, ShapeAndItemErrors)
{
    auto m = TQDRealMatrixBuffer::CreateSize(2, 3);
    EXPECT_EQ(m->GetRows(), 2);
    EXPECT_EQ(m->GetCols(), 3);
    EXPECT_EQ(m->GetSize(), 6u);
    m->SetItem(1, 0, 42);
    // Row 1, column 0 of a 3-column matrix is flat index 3: storage is row by row.
    EXPECT_EQ(m->Read()[3], 42);
    EXPECT_EQ(RangeErrorText([&] { m->GetItem(0, 3); }), "Column out of range = 3");
    EXPECT_EQ(RangeErrorText([&] { m->GetItem(2, 0); }), "Row out of range = 2");
    // With both indices out of range, the column is checked first.
    EXPECT_EQ(RangeErrorText([&] { m->GetItem(5, 5); }), "Column out of range = 5");  // columns first
    // -1 wraps to the unsigned row index 4294967295.
    EXPECT_EQ(RangeErrorText([&] { m->GetBuffer(-1); }), "Row out of range = 4294967295");
    EXPECT_THROW(TQDRealMatrixBuffer::CreateSize(-1, 2), kv::platform::ERangeError);

    auto r = Real({1, 2, 3, 4, 5});
    // A plain real buffer becomes one row of 5 sharing its block.
    auto row = TQDRealMatrixBuffer::CreateUniversal(*r);
    EXPECT_EQ(row->GetRows(), 1);
    EXPECT_EQ(row->GetCols(), 5);
    EXPECT_EQ(BlockOf(*row), BlockOf(*r));
    auto shared = TQDRealMatrixBuffer::CreateUniversal(*m);
    EXPECT_EQ(BlockOf(*shared), BlockOf(*m));
    EXPECT_EQ(shared->GetCols(), 3);
    const double six[] = {1, 2, 3, 4, 5, 6};
    // Same six values in different shapes still compare equal.
    EXPECT_TRUE(TQDRealMatrixBuffer::CreateData(six, 2, 3)->IsEqual(*TQDRealMatrixBuffer::CreateData(six, 3, 2)));
}

TEST(QDRealMatrixBuffer, RowsAssignAddAndResize)
{
    KV_REQUIRE_PRIMITIVE(ippsCopy_64f);
    KV_REQUIRE_PRIMITIVE(ippsAdd_64f_I);
    std::vector<double> twelve(12);
    for (int i = 0; i < 12; ++i)
        twelve[static_cast<std::size_t>(i)] = i;
    auto big = TQDRealMatrixBuffer::CreateData(twelve.data(), 3, 4);
    auto small = TQDRealMatrixBuffer::CreateValue(2, 2, 1.0);
    // Only the common 2×2 region is added: (0,1) = 1 + 1, (1,0) = 1 + 4, (1,1) = 1 + 5.
    small->Add(*big);
    EXPECT_EQ(small->GetItem(0, 1), 2.0);
    EXPECT_EQ(small->GetItem(1, 0), 5.0);
    EXPECT_EQ(small->GetItem(1, 1), 6.0);

    // small takes big's shape and values into a block of its own.
    small->AssignBuffers(*big);
    EXPECT_EQ(small->GetRows(), 3);
    EXPECT_EQ(small->GetCols(), 4);
    EXPECT_TRUE(small->IsEqual(*big));
    EXPECT_NE(BlockOf(*small), BlockOf(*big));

    auto row = small->GetRow(2);
    EXPECT_EQ(row->GetSize(), 4u);
    EXPECT_EQ(row->GetItem(3), 11.0);
    // Only two values are written, so column 2 of row 0 keeps 2.0.
    small->SetRow(0, *Real({-1, -2}));
    EXPECT_EQ(small->GetItem(0, 1), -2.0);
    EXPECT_EQ(small->GetItem(0, 2), 2.0);

    small->Resize(2, 6, true);  // 12 values stay where they are in the block
    // Row 1, column 0 of 6 columns is flat index 6, which still holds 6.
    EXPECT_EQ(small->GetItem(1, 0), 6.0);
    small->Resize(0, 6, true);
    EXPECT_EQ(small->GetSize(), 0u);

    small->Divide(*TQDRealMatrixBuffer::CreateValue(1, 1, 0.0));  // no rows in common: nothing
    auto z = TQDRealMatrixBuffer::CreateValue(1, 2, 4.0);
    auto zero = TQDRealMatrixBuffer::CreateValue(1, 2, 0.0);
    zero->SetItem(0, 1, 2.0);
    // 4 / 0 gives 1e15 here; 4 / 2 gives 2.
    z->Divide(*zero);
    EXPECT_EQ(z->GetItem(0, 0), 1e15);
    EXPECT_EQ(z->GetItem(0, 1), 2.0);
}

}  // namespace
