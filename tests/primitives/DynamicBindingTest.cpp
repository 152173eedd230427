// End to end through the system loader: the test tree puts a signal and a
// core library on the library path; the one entry they export is theirs, the
// rest stay built-in.
#include <gtest/gtest.h>

#include <cstring>

#include "primitives/HCBasicDispatcher.h"
#include "primitives/HCDispatcher.h"
#include "primitives/PrimitiveLibrary.h"
#include "primitives/QDBasicDispatcher.h"
#include "primitives/QDNormDispatcher.h"
#include "primitives/QDScopeDispatcher.h"
#include "primitives/ZKIPPSLoader.h"

namespace {

TEST(DynamicBinding, LoadedLibrarySuppliesItsEntryAndBuiltinsTheRest)
{
    StartPrimitiveLibrary();
    ASSERT_NE(GetIPPSProcAddress("ippsAdd_64f"), nullptr) << "fake signal library not on the path";
    EXPECT_EQ(ippGetCpuType(), 0x42);

    const Ipp64f a[2] = {1, 2}, b[2] = {3, 4};
    Ipp64f out[2] = {};
    ASSERT_NE(QDBasicPrimitives.ippsAdd_64f, nullptr);
    EXPECT_EQ(QDBasicPrimitives.ippsAdd_64f(a, b, out, 2), ippStsNoErr);
    EXPECT_EQ(out[0], 1004.0);
    EXPECT_EQ(out[1], 1006.0);

    for (auto table : {DescribeQDBasicPrimitives(), DescribeQDNormPrimitives(), DescribeHCBasicPrimitives(),
                       DescribeHCPrimitives(), DescribeQDScopePrimitives()})
        for (const auto& e : table)
            if (std::strcmp(e.name, "ippsAdd_64f") != 0) {
                EXPECT_EQ(e.bound, e.builtin) << e.name;
            }

    StopPrimitiveLibrary();
    EXPECT_EQ(GetIPPSProcAddress("ippsAdd_64f"), nullptr);       // signal library freed
    EXPECT_NE(GetIPPCoreProcAddress("ippGetCpuType"), nullptr);  // core library stays
}

}  // namespace
