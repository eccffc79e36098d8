#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "EngineSoundRecording.h"
#include "FlowingSoundServer.h"
#include "HeadlessRecording.h"
#include "RunCommand.h"
#include "SineAnalysis.h"
#include "TempFolder.h"
#include "TestDisplay.h"
#include "audio/SoundRecorder.h"
#include "engine/LinuxRecorderPlatform.h"
#include "engine/QueuedRecorderHost.h"
#include "engine/SettingsRecordAccess.h"
#include "engine/SoundRecorderSound.h"

namespace zentrel {
namespace {

using namespace std::chrono_literals;

// One recording through the recording engine on a private display, with its
// sound from a private sound server: start, pause, resume, a single frame
// while paused, stop. The UI queue is routed the way the main dialog routes
// it: the sound's messages first, the rest to the recorder.
TEST(EngineSoundRecording, RecordingWithPauseAndSingleFrameHasAMatchingSoundTrack) {
    zentrel::testing::TestDisplay display;
    std::string displayError;
    ASSERT_TRUE(display.start({}, &displayError)) << displayError;
    test::FlowingSoundServer server;
    ASSERT_TRUE(server.ready());
    test::TempFolder folder;
    const auto file = folder / "engine.avi";

    test::DisplaySoundRecording rig(display.name(), server.serverString(),
                                    test::EngineSoundRecording::startSettings(file, 64, 48, 10));
    ASSERT_TRUE(rig.ok()) << rig.error();
    engine::HeadlessRecording& recording = rig.recording();
    SoundRecorder& soundRecorder = rig.sound();

    // The Start command prepares the wave format, then starts the recording.
    ASSERT_TRUE(soundRecorder.prepareWaveFormat(22050, 16));
    ASSERT_TRUE(recording.start());
    recording.runFor(1500ms);
    recording.recorder().pauseRecording();
    recording.runFor(700ms);
    recording.recorder().CaptureOneFrame();
    recording.runFor(100ms);
    recording.recorder().resumeRecording();
    recording.runFor(1000ms);
    const engine::RecordingResult result = recording.stop();
    ASSERT_GT(result.frameCount, 0);
    EXPECT_EQ(recording.queue().pendingCount(), 0u);

    const std::string quoted = "'" + file.string() + "'";
    auto audio = test::parseKeyValues(
        test::runCommand("ffprobe -v error -select_streams a:0 -show_entries "
                         "stream=codec_name,sample_rate,channels -of default=noprint_wrappers=1 " +
                         quoted)
            .output);
    EXPECT_EQ(audio["codec_name"], "pcm_s16le");
    EXPECT_EQ(audio["sample_rate"], "22050");
    EXPECT_EQ(audio["channels"], "1");
    auto video = test::parseKeyValues(
        test::runCommand("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                         "stream=nb_read_packets -of default=noprint_wrappers=1 " +
                         quoted)
            .output);
    const auto raw = folder / "audio.raw";
    const auto decode = test::runCommand("ffmpeg -v error -nostdin -y -i " + quoted +
                                         " -map 0:a:0 -c:a copy -f s16le '" + raw.string() + "'");
    EXPECT_EQ(decode.exitCode, 0) << decode.output;
    EXPECT_EQ(decode.output, "");
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    const auto samples = test::toSigned(bytes, 16);

    // Video: the frames of 2.5 s of recording plus the single one; sound: the
    // same time plus one frame of silence, within one buffer (16384 bytes).
    const double videoSeconds = std::atof(video["nb_read_packets"].c_str()) / 10.0;
    const double audioSeconds = samples.size() / 22050.0;
    EXPECT_NEAR(audioSeconds, videoSeconds, 8192 / 22050.0)
        << "audio " << audioSeconds << " s, video " << videoSeconds << " s";
    EXPECT_GT(videoSeconds, 2.0);
    EXPECT_LT(videoSeconds, 3.2);
    // The first second, well before the pause and its frame of silence.
    ASSERT_GT(samples.size(), 22050u);
    const std::vector<int> firstSecond(samples.begin(), samples.begin() + 22050);
    EXPECT_NEAR(test::estimateFrequencyHz(firstSecond, 22050), 440.0, 440.0 * 0.01);
    // The single frame's silence is the only quiet stretch: 2205 samples.
    const int threshold = test::peakAmplitude(samples) / 10;
    const std::size_t quiet = test::longestQuietRun(samples, threshold);
    EXPECT_GE(quiet, 2205u);
    EXPECT_LT(quiet, 2205u + 50);
}

}  // namespace
}  // namespace zentrel
