// A recording with sound: the X screen and a private sound server playing a sine into a null
// sink, whose monitor is the only source. The file must carry both streams.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "AviRecordingOutput.h"
#include "HeadlessRecording.h"
#include "MediaCheck.h"
#include "PrivateSoundServer.h"
#include "SoundRecorderSound.h"
#include "audio/CZtWaveNotifyObj.h"
#include "audio/SoundRecorder.h"
#include "pulse/PulseWaveInDriver.h"
#include "support/PrivateXServer.h"
#include "support/XTestPlatform.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(X11SoundRecordingTest, TheFileCarriesVideoAndTheCapturedSound) {
    PrivateXServer server(640, 480, 24, false);
    ASSERT_TRUE(server.running());
    zentrel::test::PrivateSoundServer sound(440, 11025);
    ASSERT_TRUE(sound.ready());
    std::string pattern = (fs::temp_directory_path() / "zentrel-sound-XXXXXX").string();
    const std::string dir = mkdtemp(pattern.data());

    PulseWaveInDriver driver(sound.serverString());
    HeadlessRecording* recording = nullptr;
    MessageQueue* queue = nullptr;
    // The sound side lives as long as the program's main dialog would: across recordings.
    std::unique_ptr<SoundRecorder> soundRecorder;
    XTestPlatform platform(
        server.display(),
        [](const std::string& path) -> std::unique_ptr<RecordingOutput> {
            return std::make_unique<AviRecordingOutput>(path);
        },
        nullptr);
    platform.setSoundFactory([&]() -> std::unique_ptr<RecordingSound> {
        return std::make_unique<SoundRecorderSound>(*soundRecorder, 0, 10.0);
    });

    StartSettings start;
    start.aviFileName = dir + "/voice.avi";
    start.width = 160;
    start.height = 120;
    start.fps = 10;
    start.fpsPlay = 10;
    start.compressor = FourCCDib;
    start.recSound = true;
    CaptureSettings capture;
    OwnRecorderSettings settings(start, capture);
    HeadlessRecording rec(platform, settings, false);
    recording = &rec;
    queue = &rec.queue();
    soundRecorder = std::make_unique<SoundRecorder>(driver, *queue, ZENTREL_BIN_DIR);
    ASSERT_TRUE(soundRecorder->prepareWaveFormat(11025, 8));
    rec.setMessageHook([&](const WindowMessage& m) {
        if (m.target == WindowId::WaveWnd) {
            soundRecorder->onWaveMessage(m);
            return true;
        }
        if (CZtWaveNotifyObj::isBlockMessage(m)) {
            EXPECT_NE(soundRecorder->onBlockMessage(m), SoundWriteResult::Failed);
            return true;
        }
        return false;
    });

    ASSERT_TRUE(recording->start());
    rec.runFor(4000ms);
    const RecordingResult r = rec.stop();
    ASSERT_TRUE(rec.host().messages().empty()) << rec.host().messages().front();
    ASSERT_GT(r.frameCount, 20);

    const auto audio = runCommand(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=codec_name,sample_rate,channels,duration -of default=nw=1 " +
        shellQuote(r.fileName));
    ASSERT_TRUE(audio);
    EXPECT_NE(audio->find("codec_name=pcm_u8"), std::string::npos) << *audio;
    EXPECT_NE(audio->find("sample_rate=11025"), std::string::npos) << *audio;
    EXPECT_NE(audio->find("channels=1"), std::string::npos) << *audio;
    // The samples a decoder reads from the audio stream, one byte each.
    const auto samples = runCommand("ffmpeg -v error -i " + shellQuote(r.fileName) +
                                    " -map 0:a -f u8 - 2>/dev/null");
    ASSERT_TRUE(samples);
    const double seconds = double(samples->size()) / 11025.0;
    // A fresh server delivers its first data after about a second; the rest follows the clock.
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 4.5);
    const auto probe = probeVideo(r.fileName);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->errors, "");
    EXPECT_EQ(probe->frameCount, r.frameCount);
    soundRecorder.reset();
    fs::remove_all(dir);
}
