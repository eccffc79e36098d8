/*
 * Checks how CWave turns a rate and a sample width into a complete PCM format, and what it does
 * with its block list on the way. A request is either accepted, which fills in the format and
 * rebuilds the list, or refused without changing either. The capture buffer size and the stored
 * byte form are then derived from the same format.
 */
#include <gtest/gtest.h>

#include "audio/CWave.h"
#include "audio/CWaveInDevice.h"

namespace zentrel {
namespace {

TEST(CWave, StartsAsEightBitMonoAt11025Hz) {
    const CWave wave;
    const WaveFormat& f = wave.format();
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.samplesPerSec, 11025u);
    EXPECT_EQ(f.avgBytesPerSec, 11025u);
    EXPECT_EQ(f.blockAlign, 1);
    EXPECT_EQ(f.bitsPerSample, 8);
    EXPECT_EQ(f.extraSize, 0);
}

struct AcceptedFormat {
    int rateHz;
    int bits;
};

class SetPcmFormatAccepts : public testing::TestWithParam<AcceptedFormat> {};

TEST_P(SetPcmFormatAccepts, FillsEveryField) {
    const auto [rateHz, bits] = GetParam();
    CWave wave;
    ASSERT_TRUE(wave.setPcmFormat(rateHz, bits, 0));
    const WaveFormat& f = wave.format();
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.samplesPerSec, static_cast<uint32_t>(rateHz));
    EXPECT_EQ(f.blockAlign, bits / 8);
    EXPECT_EQ(f.bitsPerSample, bits);
    // For example, 22050 samples of 16 bits give 22050 * 16 / 8 = 44100 bytes per second.
    EXPECT_EQ(f.avgBytesPerSec, static_cast<uint32_t>(rateHz * bits / 8));
    EXPECT_EQ(f.extraSize, 0);
}

INSTANTIATE_TEST_SUITE_P(AllRatesAndWidths, SetPcmFormatAccepts,
                         testing::Values(AcceptedFormat{8000, 8}, AcceptedFormat{11025, 8},
                                         AcceptedFormat{22050, 8}, AcceptedFormat{44100, 8},
                                         AcceptedFormat{8000, 16}, AcceptedFormat{11025, 16},
                                         AcceptedFormat{22050, 16}, AcceptedFormat{44100, 16}));

TEST(CWave, TwentyTwoKilohertzSixteenBitsGivesBlockAlignTwo) {
    CWave wave;
    ASSERT_TRUE(wave.setPcmFormat(22050, 16, 0));
    EXPECT_EQ(wave.format().blockAlign, 2);
    EXPECT_EQ(wave.format().avgBytesPerSec, 44100u);
}

class SetPcmFormatRefuses : public testing::TestWithParam<AcceptedFormat> {};

TEST_P(SetPcmFormatRefuses, LeavesFormatAndBlocksAlone) {
    const auto [rateHz, bits] = GetParam();
    CWave wave;
    // Asking for 100 samples leaves one block in the list. The refused call asks for 0, which
    // would empty the list if it took effect, so the block count shows that it did not.
    ASSERT_TRUE(wave.setPcmFormat(22050, 16, 100));
    const WaveFormat before = wave.format();
    EXPECT_FALSE(wave.setPcmFormat(rateHz, bits, 0));
    EXPECT_EQ(wave.format(), before);
    EXPECT_EQ(wave.blocks().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BadRatesAndWidths, SetPcmFormatRefuses,
                         testing::Values(AcceptedFormat{48000, 16}, AcceptedFormat{0, 8},
                                         AcceptedFormat{-11025, 8}, AcceptedFormat{22050, 12},
                                         AcceptedFormat{44100, 24}, AcceptedFormat{8000, 0}));

TEST(CWave, SamplesGiveOneEmptyBlockOfThatSize) {
    CWave wave;
    ASSERT_TRUE(wave.setPcmFormat(44100, 16, 1000));
    ASSERT_EQ(wave.blocks().size(), 1u);
    EXPECT_EQ(wave.blocks().head()->bufferSizeBytes(), 2000u);
    EXPECT_EQ(wave.blocks().head()->sampleCount(), 0u);
    // A new format drops the earlier block, and 0 samples put no new one in its place.
    ASSERT_TRUE(wave.setPcmFormat(8000, 8, 0));
    EXPECT_TRUE(wave.blocks().empty());
}

TEST(CWaveInDeviceBuffers, SizeFollowsRateAndWidth) {
    CWave wave;
    const auto bytesFor = [&](int rate, int bits) {
        wave.setPcmFormat(rate, bits, 0);
        return CWaveInDevice::bufferBytesFor(wave.format());
    };
    // A buffer holds about 0.37 seconds in the last three cases, as in 16384 / 44100, and about
    // 0.51 seconds at 8000 bytes per second.
    EXPECT_EQ(bytesFor(8000, 8), 4096);
    EXPECT_EQ(bytesFor(11025, 8), 4096);
    EXPECT_EQ(bytesFor(22050, 16), 16384);
    EXPECT_EQ(bytesFor(44100, 16), 32768);
}

TEST(WaveFormat, StoresEighteenLittleEndianBytes) {
    CWave wave;
    ASSERT_TRUE(wave.setPcmFormat(22050, 16, 0));
    const auto bytes = wave.format().toBytes();
    // The low byte comes first: 22050 is 0x5622 and is stored as 22 56, and 44100 is 0xAC44 and is
    // stored as 44 AC. The final two zeros are the extra size.
    const std::array<uint8_t, 18> expected{1,    0, 1, 0, 0x22, 0x56, 0, 0, 0x44,
                                           0xAC, 0, 0, 2, 0,    16,   0, 0, 0};
    EXPECT_EQ(bytes, expected);
}

TEST(CWave, StartCaptureWithoutDeviceFailsQuietly) {
    CWave wave;
    EXPECT_FALSE(wave.startCapture(nullptr, 4096, nullptr, true));
    // Stopping after a failed start must be harmless, and no notify object may stay attached.
    wave.stopCapture();
    EXPECT_EQ(wave.notifyObj(), nullptr);
}

}  // namespace
}  // namespace zentrel
