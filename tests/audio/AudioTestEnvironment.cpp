/*
 * Starts the primitive library once before the first test of the program and stops it after the
 * last one.
 */
#include <gtest/gtest.h>

#include "primitives/PrimitiveLibrary.h"

namespace {
class PrimitiveLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { StartPrimitiveLibrary(); }
    void TearDown() override { StopPrimitiveLibrary(); }
};
// Registration happens during static initialization, before the tests run, and Google Test takes
// ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PrimitiveLibraryEnvironment);
}  // namespace
