// Every entry of the generator, audio-table, decimation and window families
// holds a built-in, in each table where its name stands.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "primitives/HCDispatcher.h"
#include "primitives/QDBasicDispatcher.h"

namespace {

// Passes over entries whose names are not listed, checks that each listed entry has a non-null
// builtin, and records which listed names were found.
void ExpectBuiltins(const std::vector<kv::primitives::PrimitiveEntryInfo>& table,
                    const std::set<std::string>& names) {
    std::set<std::string> seen;
    for (const auto& e : table) {
        if (names.count(e.name) == 0) continue;
        seen.insert(e.name);
        EXPECT_NE(e.builtin, nullptr) << e.name;
    }
    // Fails when a listed name has no entry in the table at all, since seen then lacks it; a name
    // that occurs twice is checked twice but recorded once.
    EXPECT_EQ(seen, names);
}

TEST(SignalFamilies, EveryEntryHasItsBuiltIn) {
    // Each list goes with its own table, so a name must be present in that table; a match in the
    // other table does not count.
    ExpectBuiltins(DescribeQDBasicPrimitives(),
                   {"ippsRandUniform_Direct_64f", "ippsVectorJaehne_64f", "ippsWinBartlett_64f_I",
                    "ippsWinBartlett_64f", "ippsWinBartlett_64fc_I", "ippsWinBlackman_64f_I",
                    "ippsWinBlackman_64f", "ippsWinBlackman_64fc_I", "ippsWinHamming_64f_I",
                    "ippsWinHamming_64f", "ippsWinHamming_64fc_I", "ippsWinHann_64f_I", "ippsWinHann_64f",
                    "ippsWinHann_64fc_I", "ippsWinKaiser_64f_I", "ippsWinKaiser_64f", "ippsWinKaiser_64fc_I"});
    ExpectBuiltins(DescribeHCPrimitives(),
                   {"ippsRandUniform_Direct_16s", "ippsRandGauss_Direct_16s", "ippsTone_Direct_16s",
                    "ippsTriangle_Direct_16s", "ippsAdd_16s_I", "ippsThreshold_LTValGTVal_16s_I",
                    "ippsSub_32f_I", "ippsSum_32f", "ippsSqr_32f_I", "ippsMulC_32f", "ippsMulC_32f_I",
                    "ippsDivC_32f_I", "ippiConvert_16s32f_C1R", "ippiConvert_8s32f_C1R",
                    "ippiConvert_32f16s_C1R", "ippiConvert_32f8s_C1R", "ippsSampleDown_32f",
                    "ippsPeriodicityLSPE_32f", "ippsCompensateOffset_32f_I"});
}

}  // namespace
