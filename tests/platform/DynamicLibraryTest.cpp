#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

namespace {

using kv::platform::DynamicLibrary;

TEST(DynamicLibrary, OpensBareNamesThroughTheSystemSearch) {
    DynamicLibrary libm("libm.so.6");
    ASSERT_TRUE(libm.loaded());
    EXPECT_NE(libm.symbol("cos"), nullptr);
    EXPECT_EQ(libm.symbol("no_such_symbol_here"), nullptr);
    DynamicLibrary moved = std::move(libm);
    EXPECT_FALSE(libm.loaded());
    EXPECT_TRUE(moved.loaded());
    moved.close();
    EXPECT_FALSE(moved.loaded());
    EXPECT_EQ(moved.symbol("cos"), nullptr);
}

TEST(DynamicLibrary, MissingLibrariesAndPathsAreNotLoaded) {
    EXPECT_FALSE(DynamicLibrary("libkestrovia-no-such-library.so").loaded());
    EXPECT_FALSE(DynamicLibrary("/lib/x86_64-linux-gnu/libm.so.6").loaded());  // paths are not searched names
    EXPECT_FALSE(DynamicLibrary("").loaded());
}

}  // namespace
