/*
 * Builds reproducible test vectors from a seeded 64-bit Mersenne Twister, so the same n and seed
 * give the same values.
 */
#pragma once
// Reproducible test signals: uniform values in [-1, 1) from a fixed seed.
#include <cstddef>
#include <random>
#include <vector>

#include "core/IPPPTypes.h"

namespace kv::test {

inline std::vector<double> RandomReals(int n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = d(rng);
    return v;
}

inline std::vector<Ipp64fc> RandomComplex(int n, unsigned seed)
{
    // Element i takes r[2i] as re and r[2i + 1] as im, so n = 2 uses four reals.
    const auto r = RandomReals(2 * n, seed);
    std::vector<Ipp64fc> v(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = {r[2 * i], r[2 * i + 1]};
    return v;
}

}  // namespace kv::test
