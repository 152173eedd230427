/*
 * Checks THCOptionalAudioFormat: the default extensible wave header, how the setters clamp their
 * input and recompute derived header fields, and which setters fire the change callback. It also
 * checks what Assign carries over. The fixture's callback counts notifications in changes.
 */
#include <gtest/gtest.h>

#include "audio/streams/HCAudioFormat.h"
#include "platform/Classes.h"

namespace {

using kv::platform::Owned;

struct FormatFixture : ::testing::Test {
    int changes = 0;
    Owned<THCOptionalAudioFormat> format{kv::platform::Construct<THCOptionalAudioFormat>(
        nullptr, nullptr, [this](kv::platform::Persistent*) { ++changes; })};
};

TEST_F(FormatFixture, ANewFormatHoldsACompleteHeader)
{
    // The defaults agree with each other: block align 4 is 2 channels × 2 bytes, and 44100 bytes a
    // second is 11025 × 4.
    const THCWaveFormatExtensible f = format->CopyWaveFormat();
    EXPECT_EQ(f.Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(f.Format.nChannels, 2);
    EXPECT_EQ(f.wValidBitsPerSample, 16);
    EXPECT_EQ(f.Format.wBitsPerSample, 16);
    EXPECT_EQ(f.Format.nSamplesPerSec, 11025u);
    EXPECT_EQ(f.Format.nBlockAlign, 4);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(f.Format.cbSize, 22);
    EXPECT_EQ(f.dwChannelMask, 3u);
    EXPECT_EQ(f.SubFormat.ToString(), "{00000001-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(format->GetBufferSize(), 1024u);
    EXPECT_FALSE(format->GetEnabled());
    EXPECT_EQ(changes, 0);
}

TEST_F(FormatFixture, FormatFieldsClampDeriveAndNotify)
{
    // 20 valid bits get a 24-bit container, so block align becomes 2 × 3 = 6. Setting the same
    // value again returns false and does not notify.
    EXPECT_TRUE(format->SetBits(20));
    EXPECT_EQ(format->GetWaveFormat()->Format.wBitsPerSample, 24);
    EXPECT_EQ(format->GetWaveFormat()->Format.nBlockAlign, 6);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(format->SetBits(20));
    EXPECT_EQ(changes, 1);

    // Channels clamp to 1..32 and bits to at most 32. These four calls, plus rate and mask, notify
    // once each, six in all.
    format->SetChannels(0);
    EXPECT_EQ(format->GetChannels(), 1u);
    format->SetChannels(40);
    EXPECT_EQ(format->GetChannels(), 32u);
    format->SetBits(99);
    EXPECT_EQ(format->GetBits(), 32u);
    format->SetSampleRate(48000);
    // 48000 samples a second × 4 bytes a sample × 32 channels.
    EXPECT_EQ(format->GetWaveFormat()->Format.nAvgBytesPerSec, 48000u * 4 * 32);
    format->SetChannelMask(7);
    EXPECT_EQ(format->GetChannelMask(), 7u);
    EXPECT_EQ(changes, 6);
}

TEST_F(FormatFixture, BufferSizeAndEnabledStorePlainly)
{
    // A zero buffer size is raised to 1. Neither buffer size nor Enabled calls the change
    // callback.
    EXPECT_TRUE(format->SetBufferSize(0));
    EXPECT_EQ(format->GetBufferSize(), 1u);
    EXPECT_TRUE(format->SetEnabled(true));
    EXPECT_TRUE(format->GetEnabled());
    EXPECT_EQ(changes, 0);
}

TEST_F(FormatFixture, AssignCopiesThePublishedSettings)
{
    Owned<THCOptionalAudioFormat> other{kv::platform::Construct<THCOptionalAudioFormat>(nullptr, nullptr, nullptr)};
    other->SetSampleRate(44100);
    other->SetBits(24);
    other->SetBufferSize(512);
    other->SetEnabled(true);
    // Block align 6 follows from the copied 24 bits on the two default channels.
    format->Assign(other.get());
    EXPECT_EQ(format->GetSampleRate(), 44100u);
    EXPECT_EQ(format->GetWaveFormat()->Format.nBlockAlign, 6);
    EXPECT_EQ(format->GetBufferSize(), 512u);
    EXPECT_TRUE(format->GetEnabled());
}

}  // namespace
