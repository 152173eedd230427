// With no outside library present, the built-ins alone fill all five tables:
// every entry holds a built-in except the one that has none.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "primitives/HCBasicDispatcher.h"
#include "primitives/HCDispatcher.h"
#include "primitives/LibraryLoader.h"
#include "primitives/PrimitiveLibrary.h"
#include "primitives/QDBasicDispatcher.h"
#include "primitives/QDNormDispatcher.h"
#include "primitives/QDScopeDispatcher.h"

namespace {

// A loader whose every open fails, so start-up finds no outside library and each entry can only
// keep the built-in it starts with.
class NoLibraries : public kv::primitives::LibraryLoader {
public:
    void* Open(const char*) override { return nullptr; }
    void* Symbol(void*, const char*) override { return nullptr; }
    void Close(void*) override {}
};

TEST(AllEntries, EveryEntryButTheSVDHoldsABuiltin) {
    NoLibraries none;
    // Reset first so bindings and start counts left by earlier tests do not carry over; the
    // start-up then binds through the loader set on the next line.
    ResetPrimitiveLibraryForTesting();
    kv::primitives::SetLibraryLoader(&none);
    StartPrimitiveLibrary();

    const std::vector<std::pair<std::vector<kv::primitives::PrimitiveEntryInfo>, std::size_t>> tables = {
        {DescribeQDBasicPrimitives(), 167}, {DescribeQDNormPrimitives(), 1}, {DescribeHCBasicPrimitives(), 37},
        {DescribeHCPrimitives(), 32},       {DescribeQDScopePrimitives(), 9}};
    for (const auto& [entries, count] : tables) {
        EXPECT_EQ(entries.size(), count);
        for (const auto& e : entries) {
            // This is the one entry without a built-in, so with no library found both its bound
            // and built-in addresses stay null.
            if (std::strcmp(e.name, "ippsSVD_64f_D2L") == 0) {
                EXPECT_EQ(e.bound, nullptr);
                EXPECT_EQ(e.builtin, nullptr);
                continue;
            }
            EXPECT_NE(e.builtin, nullptr) << e.name << " has no built-in";
            EXPECT_EQ(e.bound, e.builtin) << e.name;
        }
    }

    // Leave a clean library state and detach the local loader, which is destroyed when the test
    // ends.
    ResetPrimitiveLibraryForTesting();
    kv::primitives::SetLibraryLoader(nullptr);
}

}  // namespace
