/*
 * Records short AVI files from a private sound server and checks them with ffprobe and ffmpeg
 * instead of the project's own reader. A test drives AvRecordingRig through start, run and stop,
 * and only then calls probe(), because stop is what drains the sound and closes the file. The
 * probe's decoded samples and frame count are then compared with the rig's own counters and with
 * each other. Tolerances between sound and video are one capture buffer, as sound arrives in whole
 * blocks while frames are written one by one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "AvRecordingRig.h"
#include "FlowingSoundServer.h"
#include "RunCommand.h"
#include "SineAnalysis.h"
#include "TempFolder.h"

namespace zentrel {
namespace {

using namespace std::chrono_literals;

struct Probe {
    std::map<std::string, std::string> audio;
    // Stays 0 when ffprobe reports no frame count.
    int videoFrames = 0;
    std::vector<int> samples;  // the decoded audio stream
    // Empty only if ffmpeg exited with 0 and printed nothing.
    std::string decodeErrors;
};

// What tools no one here wrote make of the file.
Probe probe(const std::filesystem::path& file, int bits, const std::filesystem::path& scratch) {
    Probe result;
    const std::string quoted = "'" + file.string() + "'";
    result.audio = test::parseKeyValues(
        test::runCommand("ffprobe -v error -select_streams a:0 -show_entries "
                         "stream=codec_name,sample_rate,channels,bits_per_sample "
                         "-of default=noprint_wrappers=1 " +
                         quoted)
            .output);
    // With -count_frames ffprobe reads through the stream and counts what it finds, so the number
    // does not rest on the file's header.
    const auto frames = test::parseKeyValues(
        test::runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=nb_read_frames -of default=noprint_wrappers=1 " +
                         quoted)
            .output);
    if (frames.count("nb_read_frames")) result.videoFrames = std::stoi(frames.at("nb_read_frames"));
    // The audio exactly as stored: no resampling, no format change.
    const std::filesystem::path raw = scratch / "audio.raw";
    const auto decode =
        test::runCommand("ffmpeg -v error -nostdin -y -i " + quoted + " -map 0:a:0 -c:a copy -f " +
                         (bits == 8 ? "u8" : "s16le") + " '" + raw.string() + "'");
    // The "exit " prefix keeps the text non-empty even when a failing ffmpeg prints nothing, so
    // comparing with "" still catches it.
    result.decodeErrors = decode.exitCode == 0 ? decode.output : "exit " + decode.output;
    std::ifstream in(raw, std::ios::binary);
    // If ffmpeg wrote no file, the stream yields no bytes and the samples stay empty.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    result.samples = test::toSigned(bytes, bits);
    return result;
}

class AviSoundRecording : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ready()) << "private sound server is silent"; }

    test::FlowingSoundServer server;
    test::TempFolder folder;
};

struct Format {
    int rateHz;
    int bits;
};

// Adds the format parameter to the shared fixture, so the tests that need only one format can stay
// plain TEST_F.
class AviSoundRecordingFormats : public AviSoundRecording,
                                 public testing::WithParamInterface<Format> {};

TEST_P(AviSoundRecordingFormats, SoundTrackDecodesAtTheSetRateWithTheSineAndTheVideoLength) {
    const auto [rateHz, bits] = GetParam();
    const auto file = folder / "clip.avi";
    test::AvRecordingRig rig(server.serverString(), file.string(), 10);
    ASSERT_TRUE(rig.start(rateHz, bits));
    rig.run(2000ms);
    rig.stop();

    const Probe p = probe(file, bits, folder.path());
    EXPECT_EQ(p.decodeErrors, "");
    EXPECT_EQ(p.audio.at("codec_name"), bits == 8 ? "pcm_u8" : "pcm_s16le");
    EXPECT_EQ(p.audio.at("sample_rate"), std::to_string(rateHz));
    EXPECT_EQ(p.audio.at("channels"), "1");
    EXPECT_EQ(p.videoFrames, rig.framesWritten());
    ASSERT_EQ(p.samples.size(), rig.samplesWritten());
    // One percent allows 435.6 to 444.4 Hz. Samples stored at a rate other than the one in the
    // header would shift the measured pitch.
    EXPECT_NEAR(test::estimateFrequencyHz(p.samples, rateHz), 440.0, 440.0 * 0.01);

    const double audioSeconds = static_cast<double>(p.samples.size()) / rateHz;
    const double videoSeconds = p.videoFrames / 10.0;
    const int bufferBytes = CWaveInDevice::bufferBytesFor(rig.sound().waveFormat());
    // Bytes divided by bytes per sample gives samples, as the track has one channel; dividing by
    // the rate gives the seconds one buffer holds.
    const double bufferSeconds = bufferBytes / (bits / 8) / static_cast<double>(rateHz);
    EXPECT_NEAR(audioSeconds, videoSeconds, bufferSeconds)
        << "audio " << audioSeconds << " s, video " << videoSeconds << " s";
    EXPECT_EQ(rig.writeFailures, 0);
}

INSTANTIATE_TEST_SUITE_P(RatesAndWidths, AviSoundRecordingFormats,
                         testing::Values(Format{8000, 8}, Format{11025, 16}, Format{22050, 8},
                                         Format{44100, 16}),
                         [](const auto& info) {
                             // Gives names such as 16bit44100; gtest needs them unique and made of
                             // letters, digits or underscores.
                             return std::to_string(info.param.bits) + "bit" +
                                    std::to_string(info.param.rateHz);
                         });

TEST_F(AviSoundRecording, PauseAndResumeLeaveNoGapLongerThanThePause) {
    const auto file = folder / "paused.avi";
    test::AvRecordingRig rig(server.serverString(), file.string(), 10);
    ASSERT_TRUE(rig.start(22050, 16));
    rig.run(1000ms);
    rig.pause();
    // The rig writes no frames while paused but still dispatches messages, so blocks handed back
    // by the pause reach the file here.
    rig.run(1000ms);
    rig.resume();
    rig.run(1000ms);
    rig.stop();

    const Probe p = probe(file, 16, folder.path());
    EXPECT_EQ(p.decodeErrors, "");
    const double audioSeconds = p.samples.size() / 22050.0;
    const double videoSeconds = p.videoFrames / 10.0;
    // Neither track holds the paused second.
    EXPECT_NEAR(audioSeconds, videoSeconds, 16384 / 2 / 22050.0);
    // Two recorded seconds plus one buffer of about 0.37 s stay below 2.5; with the paused second
    // included it would be about 3.
    EXPECT_LT(audioSeconds, 2.5);
    // The sine runs on at both sides of the pause: no stretch of silence once
    // the first sound is in.
    const int threshold = test::peakAmplitude(p.samples) / 10;
    // The limit is 44 samples, about 2 ms. A 440 Hz sine has a period of about 50 samples here and
    // stays under a tenth of its peak for only a sample or two at each zero crossing.
    EXPECT_LT(test::longestQuietRun(test::fromFirstSound(p.samples, threshold), threshold),
              22050u / 500);
}

TEST_F(AviSoundRecording, StopWhilePausedWritesEveryQueuedBlock) {
    const auto file = folder / "stopped-paused.avi";
    test::AvRecordingRig rig(server.serverString(), file.string(), 10);
    ASSERT_TRUE(rig.start(44100, 16));
    rig.run(1300ms);
    // No run() follows, so nothing dispatches the returned blocks and stop() has to write them
    // itself.
    rig.pause();
    // The partly filled buffer handed back by the pause is still queued.
    ASSERT_GT(rig.queue().pendingCount(), 0u);
    rig.stop();
    EXPECT_EQ(rig.queue().pendingCount(), 0u);
    const Probe p = probe(file, 16, folder.path());
    EXPECT_EQ(p.decodeErrors, "");
    // Blocks counted as written but missing from the closed file would show up here.
    EXPECT_EQ(p.samples.size(), rig.samplesWritten());
    EXPECT_NEAR(p.samples.size() / 44100.0, p.videoFrames / 10.0, 32768 / 2 / 44100.0);
}

TEST_F(AviSoundRecording, SingleFramesWhilePausedAddOneFrameOfSilenceEach) {
    const auto file = folder / "single.avi";
    test::AvRecordingRig rig(server.serverString(), file.string(), 15);
    ASSERT_TRUE(rig.start(22050, 16));
    rig.run(600ms);
    rig.pause();
    // Lets the blocks returned by the pause be written before the silence. Left in the queue, they
    // would be written by stop() behind it, and the file would no longer end in zeros.
    rig.run(100ms);
    const uint64_t before = rig.samplesWritten();
    rig.singleFrame(15);
    rig.singleFrame(15);
    // One frame at 15 frames per second lasts 22050 / 15 = 1470 samples.
    EXPECT_EQ(rig.samplesWritten() - before, 2u * 1470u);
    rig.stop();
    const Probe p = probe(file, 16, folder.path());
    EXPECT_EQ(p.decodeErrors, "");
    // Fatal, because the loop below subtracts 2940 from this unsigned size and indexes with the
    // result.
    ASSERT_EQ(p.samples.size(), rig.samplesWritten());
    // The last two chunks are silence.
    for (std::size_t i = p.samples.size() - 2940; i < p.samples.size(); ++i) {
        ASSERT_EQ(p.samples[i], 0) << i;
    }
}

TEST_F(AviSoundRecording, ClicksAreMixedIntoTheTrack) {
    const auto file = folder / "clicks.avi";
    test::AvRecordingRig rig(server.serverString(), file.string(), 10, ZENTREL_BIN_DIR);
    ASSERT_TRUE(rig.start(22050, 16, 100));
    // Checked first so that a sound file that failed to load is not mistaken for a mixing fault.
    ASSERT_TRUE(rig.sound().track().voice(ClickEdge::Press).sound);
    ASSERT_TRUE(rig.sound().track().voice(ClickEdge::Release).sound);
    // Two blocks of the sine alone first, to compare with.
    rig.run(5s, [&] { return rig.samplesWritten() >= 16384; });
    // Only posts a message; the next run() dispatches it, ahead of the block that is to carry the
    // sound. With two blocks of 8192 samples written, the press belongs in samples 16384 to 24575.
    rig.clickNow(msg::WM_LBUTTONDOWN);
    // The 5 s are only an upper limit, as the condition ends the run as soon as three blocks are
    // written.
    rig.run(5s, [&] { return rig.samplesWritten() >= 3 * 8192; });
    rig.clickNow(msg::WM_LBUTTONUP);
    rig.run(5s, [&] { return rig.samplesWritten() >= 5 * 8192; });
    rig.stop();
    const Probe p = probe(file, 16, folder.path());
    EXPECT_EQ(p.decodeErrors, "");
    // Also catches a run that timed out, and keeps the index ranges below inside the vector.
    ASSERT_GE(p.samples.size(), 5u * 8192);

    // A 440 Hz sine moves little from one sample to the next; the clicks'
    // transients and tones jump far more. The resampler settles within the
    // first few hundred samples.
    const auto steepest = [&](std::size_t from, std::size_t to) {
        // The largest change between neighbouring samples in the range, with its end excluded.
        int step = 0;
        for (std::size_t i = from + 1; i < to; ++i) {
            step = std::max(step, std::abs(p.samples[i] - p.samples[i - 1]));
        }
        return step;
    };
    const auto jumpsIn = [&](std::size_t from, std::size_t to, int limit) {
        int jumps = 0;
        for (std::size_t i = from + 1; i < to; ++i) {
            jumps += std::abs(p.samples[i] - p.samples[i - 1]) > limit;
        }
        return jumps;
    };
    const int sineStep = steepest(1000, 16384);
    // Even a full-scale 16-bit sine of 440 Hz changes by only about 32767 * 2 * pi * 440 / 22050,
    // or 4100, per sample, so a step of 5800 cannot come from the sine alone.
    EXPECT_LT(sineStep, 2 * 2900) << "the sine itself is not clean";
    // The press sounds in the first block written after it, the release in
    // the one after that, each from the block's first sample.
    EXPECT_GT(jumpsIn(16384, 3 * 8192, 2 * sineStep), 4) << "no press sound";
    // More than four jumps of over twice the sine's own step are required, so a single break in
    // the signal does not pass for a click.
    EXPECT_GT(jumpsIn(3 * 8192, 5 * 8192, 2 * sineStep), 4) << "no release sound";
}

TEST(AviSoundRecordingWithoutServer, FileHasAnEmptyAudioStreamAndPlays) {
    test::TempFolder folder;
    const auto file = folder / "silent.avi";
    test::AvRecordingRig rig("unix:" + (folder / "no-server").string(), file.string(), 10);
    // Capture fails, but the rig has already opened the file and begun recording, so run() goes on
    // writing frames.
    EXPECT_FALSE(rig.start(22050, 16));
    rig.run(500ms);
    rig.pause();
    rig.resume();
    rig.run(200ms);
    rig.stop();
    // The first 500 ms alone should give five frames, at 0, 100, 200, 300 and 400 ms.
    EXPECT_GT(rig.framesWritten(), 4);
    const Probe p = probe(file, 16, folder.path());
    EXPECT_EQ(p.videoFrames, rig.framesWritten());
    // The stream must still declare its format although it holds no samples.
    EXPECT_EQ(p.audio.at("codec_name"), "pcm_s16le");
    EXPECT_TRUE(p.samples.empty());
}

}  // namespace
}  // namespace zentrel
