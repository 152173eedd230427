#pragma once
// Shared by the framework tests: the primitive tables are started once per
// test program, and a test that needs a table entry fails at once, with its
// name, when the entry is not bound (every entry has a built-in).
#include <gtest/gtest.h>

#include <string>

#include "framework/buffers/QDSimpleDataBuffer.h"
#include "platform/Errors.h"
#include "primitives/PrimitiveLibrary.h"
#include "primitives/QDBasicDispatcher.h"

class PrimitiveLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { StartPrimitiveLibrary(); }
    void TearDown() override { StopPrimitiveLibrary(); }
};

#define KV_REQUIRE_PRIMITIVE(name) ASSERT_NE(QDBasicPrimitives.name, nullptr) << #name " is not bound"

// The block a buffer stands on.
inline TQDSmartBuffer* BlockOf(IQDData& b) { return static_cast<TQDGenericBuffer*>(b.GetInstance())->DataContainer(); }

// The text of the range error that f raises.
template <class F>
std::string RangeErrorText(F f)
{
    try {
        f();
    } catch (const kv::platform::ERangeError& e) {
        return e.what();
    }
    return "(no range error)";
}
