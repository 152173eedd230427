#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/buffers/QDSimpleDataBuffer.h"

namespace {

// Copies of one buffer on two threads: each write gives its writer a block
// of its own; the shared block's counts are the only shared state.
TEST(QDRealBufferThreads, CopiesWrittenOnTwoThreadsLeaveTheSourceAlone)
{
    std::vector<double> ones(64, 1.0);
    auto source = TQDRealBuffer::CreateData(ones.data(), 64);
    for (int round = 0; round < 200; ++round) {
        auto a = TQDRealBuffer::CreateCopy(*source);
        auto b = TQDRealBuffer::CreateCopy(*source);
        std::thread ta([&] { a->SetItem(0, 2.0); });
        std::thread tb([&] {
            b->SetItem(1, 3.0);
            b.reset();  // the last reference may go on any thread
        });
        ta.join();
        tb.join();
        EXPECT_EQ(a->GetItem(0), 2.0);
        EXPECT_EQ(a->GetItem(1), 1.0);
    }
    EXPECT_EQ(source->GetItem(0), 1.0);
    EXPECT_EQ(source->GetItem(1), 1.0);
    EXPECT_EQ(source->DataContainer()->CountOwners(), 1);
}

}  // namespace
