/*
 * Loads shared libraries by bare name through the system's library search and looks up symbols in
 * them. A moved-from or closed library reports unloaded and yields no symbols, and unknown names,
 * full paths and the empty name load nothing.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

namespace {

using kv::platform::DynamicLibrary;

TEST(DynamicLibrary, OpensBareNamesThroughTheSystemSearch)
{
    DynamicLibrary libm("libm.so.6");
    ASSERT_TRUE(libm.IsLoaded());
    EXPECT_NE(libm.Symbol("cos"), nullptr);
    EXPECT_EQ(libm.Symbol("no_such_symbol_here"), nullptr);
    DynamicLibrary moved = std::move(libm);
    EXPECT_FALSE(libm.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());
    moved.Close();
    EXPECT_FALSE(moved.IsLoaded());
    EXPECT_EQ(moved.Symbol("cos"), nullptr);
}

TEST(DynamicLibrary, MissingLibrariesAndPathsAreNotLoaded)
{
    EXPECT_FALSE(DynamicLibrary("libkestrovia-no-such-library.so").IsLoaded());
    EXPECT_FALSE(DynamicLibrary("/lib/x86_64-linux-gnu/libm.so.6").IsLoaded());  // paths are not searched names
    EXPECT_FALSE(DynamicLibrary("").IsLoaded());
}

}  // namespace
