#pragma once
// Runs a window in its three forms over one vector and checks that they
// agree bit for bit: in place, source to destination (with a sentinel past
// the end) and complex in place (each part windowed as its own real vector).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/IPPPTypes.h"

namespace kv::test {

struct WindowForms {
    std::function<IppStatus(Ipp64f*, int)> inPlace;
    std::function<IppStatus(const Ipp64f*, Ipp64f*, int)> toDestination;
    std::function<IppStatus(Ipp64fc*, int)> complexInPlace;
};

inline bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Returns the windowed vector; every form must return `status`.
inline std::vector<double> ApplyAllForms(const WindowForms& forms, const std::vector<double>& input,
                                         IppStatus status = ippStsNoErr)
{
    const int len = static_cast<int>(input.size());
    std::vector<double> inPlace = input;
    EXPECT_EQ(forms.inPlace(inPlace.data(), len), status);

    std::vector<double> dst(input.size() + 1, -7.0);
    EXPECT_EQ(forms.toDestination(input.data(), dst.data(), len), status);
    EXPECT_EQ(dst.back(), -7.0);

    std::vector<Ipp64fc> cplx(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        cplx[i] = {input[i], -2 * input[i]};
    EXPECT_EQ(forms.complexInPlace(cplx.data(), len), status);

    std::vector<double> imagIn(input.size()), imagOut(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        imagIn[i] = -2 * input[i];
    imagOut = imagIn;
    forms.inPlace(imagOut.data(), len);
    if (status != ippStsNoErr) {
        EXPECT_EQ(inPlace, input);
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](double v) { return v == -7.0; }));
        for (std::size_t i = 0; i < input.size(); ++i)
            EXPECT_EQ(cplx[i].im, imagIn[i]);
        return inPlace;
    }
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_TRUE(SameBits(dst[i], inPlace[i])) << "destination form at " << i;
        EXPECT_TRUE(SameBits(cplx[i].re, inPlace[i])) << "complex form (re) at " << i;
        EXPECT_TRUE(SameBits(cplx[i].im, imagOut[i])) << "complex form (im) at " << i;
    }
    return inPlace;
}

}  // namespace kv::test
