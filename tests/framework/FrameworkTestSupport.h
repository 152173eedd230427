#pragma once
// Shared by the framework tests: the primitive tables are started once per
// test program, and a test that needs a table entry not bound by this build
// is skipped with its name.
#include <gtest/gtest.h>

#include "primitives/PrimitiveLibrary.h"
#include "primitives/QDBasicDispatcher.h"

class PrimitiveLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { StartPrimitiveLibrary(); }
    void TearDown() override { StopPrimitiveLibrary(); }
};

#define KV_REQUIRE_PRIMITIVE(name) \
    if (QDBasicPrimitives.name == nullptr) GTEST_SKIP() << #name " is not bound in this build"
