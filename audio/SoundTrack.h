#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/CWaveBlock.h"
#include "audio/ClickSound.h"
#include "audio/SoundTimeline.h"
#include "audio/WaveFormat.h"
#include "queue/MessageQueue.h"

namespace zentrel {

class SoundTrackOutput;

// Mouse messages the input hook reports; the click sounds react to the press
// and release of the left and right buttons, inside and outside client areas.
namespace MouseMessage {
constexpr uint32_t NcLeftDown = 0xA1;
constexpr uint32_t NcLeftUp = 0xA2;
constexpr uint32_t NcRightDown = 0xA4;
constexpr uint32_t NcRightUp = 0xA5;
constexpr uint32_t LeftDown = 0x201;
constexpr uint32_t LeftUp = 0x202;
constexpr uint32_t RightDown = 0x204;
constexpr uint32_t RightUp = 0x205;
}  // namespace MouseMessage

enum class ClickEdge { Press = 1, Release = 2 };

// Outcome of writing sound into the file. Failed means the file layer or the
// writer threw: the recording has to stop and the user has to be told.
// Discarded: the block came after a failed write (or with no stream) and was
// deleted unwritten; the failure has been reported already.
enum class SoundWriteResult { Written = 1, Failed = 2, Discarded = 3 };

// The audio side of one recording: turns captured blocks into audio chunks with
// the click sounds mixed in, and writes the silence of single frames.
// The stream holds the samples the device delivered, in order, plus the
// silence of single frames; the timeline puts silence where the sound server
// shows a gap (before the first sound, across a server restart), so the sound
// stays in step with the picture.
// Every function runs on the UI thread.
class SoundTrack {
public:
    // Silence for a gap goes in chunks of this many samples.
    static constexpr uint32_t GapChunkSamples = 4096;

    struct ClickVoice {
        std::optional<ClickSound> sound;
        // -1 while silent, else the index of the next sample to mix.
        int32_t position = -1;
    };

    // "%d-%dd.wav" / "%d-%du.wav" with bits per sample then samples per second.
    static std::string clickSoundFileName(int bits, int rateHz, ClickEdge edge);

    // The format of the recording; also the audio stream's format.
    void setFormat(const WaveFormat& format);
    const WaveFormat& format() const { return m_format; }
    // Null while the recording has no audio stream. A new stream restarts the
    // count of samples written; taking the stream away keeps the count.
    void setOutput(SoundTrackOutput* output) {
        m_output = output;
        if (output != nullptr) {
            m_samplesWritten = 0;
            m_gapSamplesWritten = 0;
        }
    }
    uint64_t samplesWritten() const { return m_samplesWritten; }

    // At every recording start: from folder when clickVolumePercent >= 2, else
    // none. A file that cannot be used, or whose sample width differs from the
    // recording's, is left out silently.
    void loadClickSounds(const std::filesystem::path& folder, int clickVolumePercent);
    void setClickSound(ClickEdge edge, std::optional<ClickSound> sound);
    void releaseClickSounds();

    void triggerClickSound(uint32_t mouseMessage);

    // Writes one captured block as one audio chunk (clicks mixed in) and
    // deletes it. pendingClicks are the mouse messages still waiting in the
    // queue: they happened before this block was handled, so they sound in it.
    SoundWriteResult writeAudioBlock(std::unique_ptr<CWaveBlock> block,
                                     std::span<const uint32_t> pendingClicks = {});
    // The same, leaving the block to the caller (who reuses it).
    SoundWriteResult writeAudioBlock(CWaveBlock& block, std::span<const uint32_t> pendingClicks);

    // The same, taking the clicks out of the UI queue: every WM_HOOK_CLICK
    // still waiting for the main dialog is removed and applied first.
    SoundWriteResult writeAudioBlock(std::unique_ptr<CWaveBlock> block, MessageQueue& queue);
    static std::vector<uint32_t> takePendingClicks(MessageQueue& queue);

    // Silence up to timeUs (steady clock) where the timeline has no sound for
    // it: the end of a recording whose sound server was away at the stop.
    SoundWriteResult writeSilenceUntil(int64_t timeUs);

    // One playback frame of silence, written while paused after a single frame.
    SoundWriteResult writeSilenceFrame(double fpsPlay);

    // Mixes whatever click sounds are playing into the block's samples.
    void mixClicks(CWaveBlock& block);

    const ClickVoice& voice(ClickEdge edge) const {
        return edge == ClickEdge::Press ? m_press : m_release;
    }
    const std::string& lastError() const { return m_lastError; }

    SoundTimeline& timeline() { return m_timeline; }
    // Samples of silence the timeline put on the track.
    uint64_t gapSamplesWritten() const { return m_gapSamplesWritten; }

private:
    // Returns the start index for the next sound.
    uint32_t mixVoice(ClickVoice& voice, CWaveBlock& block, uint32_t start);
    SoundWriteResult write(const void* data, uint32_t bytes, uint32_t samples);
    SoundWriteResult writeGap(uint64_t samples);

    WaveFormat m_format;
    SoundTrackOutput* m_output = nullptr;
    ClickVoice m_press;
    ClickVoice m_release;
    std::string m_lastError;
    uint64_t m_samplesWritten = 0;
    SoundTimeline m_timeline;
    // One block of silence, made when the format is set, written as often as
    // a gap needs it.
    std::vector<uint8_t> m_gapSilence;
    uint64_t m_gapSamplesWritten = 0;
};

}  // namespace zentrel
