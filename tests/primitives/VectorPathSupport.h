// Runs a test once on each vector path of the library's one switch (the FFT
// engine's kernel path, primitives/VectorPath.h): the path is the parameter,
// forced for the test and put back afterwards; a path this CPU lacks shows as
// skipped.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/fft/FFTTestSupport.h"

namespace kv::test {

class VectorPathTest : public ::testing::TestWithParam<FFTPath> {
protected:
    void SetUp() override
    {
        FPath.emplace(GetParam());
        if (!FPath->Ok)
            GTEST_SKIP() << "this CPU lacks the " << fft_test::PathName(GetParam()) << " path";
    }
    void TearDown() override { FPath.reset(); }

private:
    std::optional<fft_test::PathScope> FPath;
};

inline std::string VectorPathName(const ::testing::TestParamInfo<FFTPath>& AInfo)
{
    return fft_test::PathName(AInfo.param);
}

}  // namespace kv::test

#define KV_INSTANTIATE_ON_EVERY_VECTOR_PATH(Fixture) \
    INSTANTIATE_TEST_SUITE_P(Paths, Fixture, ::testing::ValuesIn(fft_test::kPaths), kv::test::VectorPathName)
