// Records sound with a synthetic video track at 10 fps for a long time (ten
// minutes unless told otherwise) against a private sound server and prints
// how far the audio and video durations drift apart. The sound track holds
// exactly the samples the source delivered, the video exactly the frames the
// clock asked for; the drift is what a player would show as lost lip sync.
//
//   audio_sound_drift_bench [seconds] [rateHz] [bits]
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "AvRecordingRig.h"
#include "FlowingSoundServer.h"
#include "RunCommand.h"
#include "TempFolder.h"

using namespace zentrel;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int rateHz = argc > 2 ? std::atoi(argv[2]) : 22050;
    const int bits = argc > 3 ? std::atoi(argv[3]) : 16;
    constexpr int Fps = 10;

    test::FlowingSoundServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "the private sound server did not start\n");
        return 1;
    }
    test::TempFolder folder;
    const auto file = folder / "drift.avi";
    test::AvRecordingRig rig(server.serverString(), file.string(), Fps);
    if (!rig.start(rateHz, bits)) {
        std::fprintf(stderr, "sound capture did not start\n");
        return 1;
    }
    std::printf("recording %d s of %d Hz %d-bit sound with video at %d fps\n", seconds, rateHz,
                bits, Fps);
    std::printf(
        "(while running, the audio count moves in whole blocks of %.0f ms)\n",
        CWaveInDevice::bufferBytesFor(rig.sound().waveFormat()) / (bits / 8) * 1000.0 / rateHz);
    std::printf("%8s %10s %10s %10s\n", "elapsed", "video s", "audio s", "drift ms");
    const int reportEvery = std::max(1, std::min(60, seconds / 10));
    for (int elapsed = reportEvery; elapsed <= seconds; elapsed += reportEvery) {
        rig.runFrames(elapsed * Fps);
        const double video = rig.framesWritten() / static_cast<double>(Fps);
        const double audio = rig.samplesWritten() / static_cast<double>(rateHz);
        std::printf("%8d %10.3f %10.3f %10.1f\n", elapsed, video, audio, (audio - video) * 1000);
        std::fflush(stdout);
    }
    rig.stop();

    // The file as a decoder sees it.
    const std::string quoted = "'" + file.string() + "'";
    const auto frames = test::parseKeyValues(
        test::runCommand("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                         "stream=nb_read_packets -of default=noprint_wrappers=1 " +
                         quoted)
            .output);
    const double videoSeconds = frames.count("nb_read_packets")
                                    ? std::atof(frames.at("nb_read_packets").c_str()) / Fps
                                    : NAN;
    // The stored samples, counted by the decoder.
    const auto bytes =
        test::runCommand("ffmpeg -v error -nostdin -i " + quoted + " -map 0:a:0 -c:a copy -f " +
                         (bits == 8 ? "u8" : "s16le") + " - | wc -c");
    const double fileAudioSeconds = std::atof(bytes.output.c_str()) / (bits / 8) / rateHz;
    const double audioSeconds = rig.samplesWritten() / static_cast<double>(rateHz);
    std::printf("file: video %.3f s (%d frames), audio %.3f s (%llu samples; ffprobe %.3f s)\n",
                videoSeconds, rig.framesWritten(), audioSeconds,
                static_cast<unsigned long long>(rig.samplesWritten()), fileAudioSeconds);
    std::printf("drift audio - video: %.1f ms (goal: under 50 ms); lost to overrun: %llu bytes\n",
                (audioSeconds - videoSeconds) * 1000,
                static_cast<unsigned long long>(rig.driver().overrunBytes()));
    return 0;
}
