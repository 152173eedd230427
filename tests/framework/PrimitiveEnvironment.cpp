/*
 * Adds PrimitiveLibraryEnvironment as a GoogleTest global environment for every test.
 */
#include "FrameworkTestSupport.h"

namespace {
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PrimitiveLibraryEnvironment);
}
