#pragma once

// What the sync tests and the sync benchmark share: the sound server the scene plays into, the
// scene itself (zentrel-sync-scene, whose path the build passes as ZENTREL_SYNC_SCENE_PATH), and
// the reading of a recorded file into flashes and tones.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FlowingSoundServer.h"
#include "PrivatePipeWireServer.h"
#include "PrivateSoundServer.h"
#include "RunCommand.h"
#include "SineAnalysis.h"
#include "TestDisplay.h"
#include "audio/CWave.h"
#include "pulse/PulseWaveInDriver.h"

namespace zentrel::test {

enum class SyncServerKind { PulseAudio = 1, PipeWire = 2 };

// Until a reader can open, a PipeWire server is not ready for a recording: its session manager
// sets up the default source a moment after the server's socket appears. With `leaveFlowing`
// the reader also waits for sound to flow, which leaves the graph running after it closes.
inline bool sourceOpens(const std::string& serverString, bool leaveFlowing = false) {
    using namespace std::chrono_literals;
    PulseWaveInDriver probe(serverString);
    CWave wave;
    wave.setPcmFormat(8000, 8, 0);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!probe.open(wave.format(), [](std::unique_ptr<WaveBuffer>) {}) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    bool ok = probe.isOpen();
    if (ok && leaveFlowing) {
        probe.start();
        while (probe.overrunBytes() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ok = probe.overrunBytes() > 0;
    }
    probe.close();
    return ok;
}

// The private sound server a sync recording reads from and the scene plays into: freshly
// started, or one that has been delivering sound already.
class SyncSoundServer {
public:
    // False with the reason in `error`.
    bool start(SyncServerKind kind, bool running, std::string* error) {
        if (kind == SyncServerKind::PipeWire) {
            m_pipeWire.emplace();
            if (!m_pipeWire->ready()) return fail(error, "PipeWire did not start");
            m_serverString = m_pipeWire->serverString();
            if (!sourceOpens(m_serverString, running)) {
                return fail(error, "PipeWire's source did not open");
            }
        } else if (running) {
            m_flowing.emplace(0);
            if (!m_flowing->ready()) return fail(error, "PulseAudio did not start");
            m_serverString = m_flowing->serverString();
        } else {
            m_fresh.emplace(0);
            if (!m_fresh->ready()) return fail(error, "PulseAudio did not start");
            m_serverString = m_fresh->serverString();
        }
        return true;
    }
    const std::string& serverString() const { return m_serverString; }

private:
    static bool fail(std::string* error, const char* why) {
        if (error != nullptr) *error = why;
        return false;
    }
    std::optional<FlowingSoundServer> m_flowing;
    std::optional<PrivateSoundServer> m_fresh;
    std::optional<PrivatePipeWireServer> m_pipeWire;
    std::string m_serverString;
};

// Flash instants on the monotonic clock: `count` of them, `everySeconds` apart from
// `firstSecond` after the first frame, each half-way between two frames of the capture grid
// (which runs from the first frame). The frame that shows a flash then follows it by half an
// interval, so a tone placed right is half an interval ahead of that frame, and one placed
// wrong by half an interval or more either way is more than an interval off.
inline std::vector<int64_t> flashInstantsUs(int64_t firstFrameUs, int64_t firstSecond, int count,
                                            int everySeconds, int fps) {
    std::vector<int64_t> instants;
    for (int i = 0; i < count; ++i) {
        const double atSeconds = double(firstSecond + int64_t{i} * everySeconds) + 0.5 / fps;
        instants.push_back(firstFrameUs + int64_t(atSeconds * 1e6));
    }
    return instants;
}

// The scene on `display`, playing into `serverString`: 150 ms white flashes with a 1 kHz tone.
// `readyFd` gets the end of a pipe the scene writes "ready" to once its sound timing is known.
// With `reportClock` the scene prints how far the playback clock moved over the run.
inline bool startSyncScene(testing::ChildProcess& scene, const testing::TestDisplay& display,
                           const std::string& serverString, const std::vector<int64_t>& flashesUs,
                           int* readyFd, std::string* error, bool reportClock = false) {
    std::string list;
    for (int64_t at : flashesUs) list += (list.empty() ? "" : ",") + std::to_string(at);
    int readyPipe[2];
    if (pipe(readyPipe) != 0) {
        *error = "no pipe";
        return false;
    }
    testing::ChildProcess::Options options = display.childOptions();
    options.passFd = readyPipe[1];
    options.inheritOutput = reportClock;
    const bool started =
        scene.start({ZENTREL_SYNC_SCENE_PATH, "--server", serverString, "--at-us", list,
                     "--flash-ms", "150", "--tone-hz", "1000", "--rate", "44100", "--ready-fd", "3",
                     "--report-clock", reportClock ? "1" : "0"},
                    options, error);
    close(readyPipe[1]);
    if (!started) {
        close(readyPipe[0]);
        return false;
    }
    *readyFd = readyPipe[0];
    return true;
}

// True once `fd` has something to read.
inline bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Indexes where a run of values above `threshold` begins after at least `quiet` values below it.
inline std::vector<size_t> risingEdges(const std::vector<int>& values, int threshold,
                                       size_t quiet) {
    std::vector<size_t> edges;
    size_t below = quiet;
    for (size_t i = 0; i < values.size(); ++i) {
        if (std::abs(values[i]) >= threshold) {
            if (below >= quiet) edges.push_back(i);
            below = 0;
        } else {
            ++below;
        }
    }
    return edges;
}

inline std::vector<uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A recorded file as a decoder gives it: each frame's mean brightness (0-255) and the sound
// track's 16-bit samples, with the decoder's exit code and what it said.
struct SyncTracks {
    int exitCode = -1;
    std::string decoderOutput;
    std::vector<int> brightness;
    std::vector<int> samples;
};

// `folder` holds the decoded streams while they are read.
inline SyncTracks decodeSyncTracks(const std::filesystem::path& file,
                                   const std::filesystem::path& folder, int width, int height) {
    const auto gray = folder / "video.gray";
    const auto raw = folder / "audio.raw";
    const auto decode = runCommand("ffmpeg -v error -nostdin -y -i '" + file.string() +
                                   "' -map 0:v:0 -f rawvideo -pix_fmt gray '" + gray.string() +
                                   "' -map 0:a:0 -f s16le -c:a pcm_s16le '" + raw.string() + "'");
    SyncTracks tracks;
    tracks.exitCode = decode.exitCode;
    tracks.decoderOutput = decode.output;
    const std::vector<uint8_t> pixels = readAll(gray);
    const size_t frameBytes = size_t(width) * size_t(height);
    for (size_t at = 0; at + frameBytes <= pixels.size(); at += frameBytes) {
        uint64_t sum = 0;
        for (size_t i = 0; i < frameBytes; ++i) sum += pixels[at + i];
        tracks.brightness.push_back(static_cast<int>(sum / frameBytes));
    }
    tracks.samples = toSigned(readAll(raw), 16);
    std::filesystem::remove(gray);
    std::filesystem::remove(raw);
    return tracks;
}

// Where the flashes begin (frame indexes) and where the tones begin (sample indexes): a tone
// starts after at least a tenth of a second of quiet.
struct SyncMarks {
    std::vector<size_t> flashes;
    std::vector<size_t> tones;
};

inline SyncMarks findSyncMarks(const SyncTracks& tracks, int rateHz) {
    return {risingEdges(tracks.brightness, 128, 1),
            risingEdges(tracks.samples, 4000, size_t(rateHz) / 10)};
}

// How far a flash's first frame lies after its tone's first sample, in seconds.
inline double syncOffsetSeconds(size_t flashFrame, size_t toneSample, int fps, int rateHz) {
    return double(flashFrame) / fps - double(toneSample) / rateHz;
}

}  // namespace zentrel::test
