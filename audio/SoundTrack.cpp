/*
 * Carries captured blocks, click sounds and silence to the output as chunks. For a block, waiting
 * clicks first start their voices, the timeline then decides silence and cut, the voices are mixed
 * into the samples, and the silence goes out ahead of what remains of the block. The chunks all
 * pass through write(), which turns exceptions into a result and keeps their text. setFormat() has
 * to come before loading clicks or writing, because file names, sample width, timeline rate and
 * the silence buffer depend on it.
 */
#include "audio/SoundTrack.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "audio/SampleMixer.h"
#include "audio/SoundTrackOutput.h"

namespace zentrel {

std::string SoundTrack::clickSoundFileName(int bits, int rateHz, ClickEdge edge) {
    char name[48];
    // 16 bits at 22050 Hz gives "16-22050d.wav" for the press and "16-22050u.wav" for the release.
    std::snprintf(name, sizeof name, edge == ClickEdge::Press ? "%d-%dd.wav" : "%d-%du.wav", bits,
                  rateHz);
    return name;
}

void SoundTrack::setFormat(const WaveFormat& format) {
    m_format = format;
    m_timeline.setRate(format.samplesPerSec);
    const size_t gapBytes = size_t{GapChunkSamples} * std::max(1, format.bitsPerSample / 8);
    // 8-bit PCM is unsigned with its midpoint at 128, so zero bytes would be full deflection
    // there, not silence. The buffer is refilled only when its size or this value changes; for 16
    // bits it holds 8192 bytes.
    const uint8_t silent = format.bitsPerSample == 8 ? 128 : 0;
    if (m_gapSilence.size() != gapBytes || (!m_gapSilence.empty() && m_gapSilence[0] != silent)) {
        m_gapSilence.assign(gapBytes, silent);
    }
}

void SoundTrack::loadClickSounds(const std::filesystem::path& folder, int clickVolumePercent) {
    // Released before the volume check, so a recording with clicks turned off doesn't keep the
    // sounds of the previous one.
    releaseClickSounds();
    if (clickVolumePercent < 2) return;
    for (ClickEdge edge : {ClickEdge::Press, ClickEdge::Release}) {
        std::optional<ClickSound> sound = loadClickSound(
            folder / clickSoundFileName(m_format.bitsPerSample,
                                        static_cast<int>(m_format.samplesPerSec), edge));
        if (sound) scaleClickSamples(*sound, clickVolumePercent);
        setClickSound(edge, std::move(sound));
    }
}

void SoundTrack::setClickSound(ClickEdge edge, std::optional<ClickSound> sound) {
    // The mixer reads the click as samples of the recording's width; a file of
    // another width would be read past its end, so it is left out.
    if (sound && sound->bitsPerSample != m_format.bitsPerSample) sound.reset();
    ClickVoice& voice = edge == ClickEdge::Press ? m_press : m_release;
    voice.sound = std::move(sound);
    // A replaced sound must not go on from the old one's position, which could lie past the new
    // end.
    voice.position = -1;
}

void SoundTrack::releaseClickSounds() {
    m_press = ClickVoice{};
    m_release = ClickVoice{};
}

void SoundTrack::triggerClickSound(uint32_t mouseMessage) {
    switch (mouseMessage) {
        case MouseMessage::LeftDown:
        case MouseMessage::RightDown:
        case MouseMessage::NcLeftDown:
        case MouseMessage::NcRightDown:
            // A new press restarts the press sound from its first sample.
            if (m_press.sound) m_press.position = 0;
            break;
        case MouseMessage::LeftUp:
        case MouseMessage::RightUp:
        case MouseMessage::NcLeftUp:
        case MouseMessage::NcRightUp:
            // Without a loaded sound the position stays -1, so the voice remains silent.
            if (m_release.sound) m_release.position = 0;
            break;
        default:
            break;
    }
}

// The two sounds share one start index. When the press sound ends inside the
// block, the release sound may start only 10 x (press length) samples later,
// which in practice moves it to the next block, so a quick click is heard as
// two distinct sounds instead of one smeared one.
uint32_t SoundTrack::mixVoice(ClickVoice& voice, CWaveBlock& block, uint32_t start) {
    // The caller has checked that the voice has a sound and a position of at least 0. Example: a
    // 300-sample press at position 200 in a 1000-sample block ends at index 100 and returns 100 +
    // 3000 = 3100. A release waiting at position 0 then finds its start past the block, mixes
    // nothing, keeps position 0 and begins with the next block.
    const ClickSound& sound = *voice.sound;
    const uint32_t count = block.sampleCount();
    const uint32_t length = sound.sampleCount;
    auto position = static_cast<uint32_t>(voice.position);
    uint32_t i = start;
    for (; i < count; ++i) {
        if (position >= length) {
            voice.position = -1;
            return i + 10 * length;
        }
        if (m_format.bitsPerSample == 16) {
            writeSample16(block.data(), i,
                          mixSaturated16(readSample16(block.data(), i),
                                         readSample16(sound.bytes.data(), position)));
        } else {
            block.data()[i] = mixSaturated8(block.data()[i], sound.bytes[position]);
        }
        ++position;
    }
    if (position < length) {
        // The sound goes on in the next block from here. Returning 0 lets the release sound
        // overlap it from the start of this block.
        voice.position = static_cast<int32_t>(position);
        return 0;
    }
    // Reached when the sound's last sample fell on the block's last sample; the loop ended before
    // it could notice.
    voice.position = -1;
    return i + 10 * length;
}

void SoundTrack::mixClicks(CWaveBlock& block) {
    uint32_t start = 0;
    // The press goes first because its result is the earliest index at which the release may
    // start.
    if (m_press.position >= 0 && m_press.sound) start = mixVoice(m_press, block, start);
    if (m_release.position >= 0 && m_release.sound) mixVoice(m_release, block, start);
}

SoundWriteResult SoundTrack::writeAudioBlock(std::unique_ptr<CWaveBlock> block,
                                             std::span<const uint32_t> pendingClicks) {
    if (!block) {
        // Even without a block the clicks start their voices, to be heard in the next block mixed.
        for (uint32_t message : pendingClicks) triggerClickSound(message);
        return SoundWriteResult::Written;
    }
    return writeAudioBlock(*block, pendingClicks);
}

SoundWriteResult SoundTrack::writeAudioBlock(CWaveBlock& block,
                                             std::span<const uint32_t> pendingClicks) {
    for (uint32_t message : pendingClicks) triggerClickSound(message);
    const SoundTimeline::Placement placement =
        m_timeline.place(block.captureTimeUs(), block.sampleCount());
    // The whole block is mixed, including samples about to be cut, so a click's position moves on
    // through the cut part too.
    mixClicks(block);
    if (placement.silenceSamples > 0) {
        const SoundWriteResult gap = writeGap(placement.silenceSamples);
        // After a failed gap the block itself is not written, though the timeline already counts
        // it as placed.
        if (gap != SoundWriteResult::Written) return gap;
    }
    const uint32_t bytesPerSample = static_cast<uint32_t>(m_format.bitsPerSample / 8);
    const uint32_t samples = block.sampleCount() - placement.skipSamples;
    if (samples == 0) return SoundWriteResult::Written;
    // With 400 of 1000 16-bit samples cut, writing starts at byte 800 and covers 600 samples in
    // 1200 bytes.
    return write(block.data() + size_t{placement.skipSamples} * bytesPerSample,
                 bytesPerSample * samples, samples);
}

SoundWriteResult SoundTrack::writeSilenceUntil(int64_t timeUs) {
    // The timeline has moved on to timeUs before anything is written, so a second call with the
    // same time adds nothing.
    return writeGap(m_timeline.silenceUntil(timeUs));
}

SoundWriteResult SoundTrack::writeGap(uint64_t samples) {
    const uint32_t bytesPerSample = static_cast<uint32_t>(std::max(1, m_format.bitsPerSample / 8));
    while (samples > 0) {
        // 10000 samples go out as 4096, 4096 and 1808, so no chunk reads past the silence buffer.
        const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(samples, GapChunkSamples));
        const SoundWriteResult result = write(m_gapSilence.data(), chunk * bytesPerSample, chunk);
        if (result != SoundWriteResult::Written) return result;
        // write() also reports Written when there is no output, so the count has to check for one
        // itself.
        if (m_output != nullptr) m_gapSamplesWritten += chunk;
        samples -= chunk;
    }
    return SoundWriteResult::Written;
}

std::vector<uint32_t> SoundTrack::takePendingClicks(MessageQueue& queue) {
    std::vector<uint32_t> clicks;
    WindowMessage message;
    const auto isClick = [](const WindowMessage& m) {
        return m.target == WindowId::MainDialog && m.message == msg::WM_HOOK_CLICK;
    };
    // Only clicks for the main dialog match. They have to leave the queue: one left there would be
    // dispatched later and restart its sound.
    while (queue.peek(message, isClick, MessageQueue::Peek::Remove)) {
        clicks.push_back(static_cast<uint32_t>(message.wParam));
    }
    return clicks;
}

SoundWriteResult SoundTrack::writeAudioBlock(std::unique_ptr<CWaveBlock> block,
                                             MessageQueue& queue) {
    const std::vector<uint32_t> clicks = takePendingClicks(queue);
    return writeAudioBlock(std::move(block), clicks);
}

SoundWriteResult SoundTrack::writeSilenceFrame(double fpsPlay) {
    // The silence goes into the stream in the stream's own format: a frame of
    // another rate or width would make the chunk's byte and sample counts
    // disagree with its header.
    if (!(fpsPlay > 0)) return SoundWriteResult::Written;
    // Fractions are dropped: 11025 Hz at 10 frames per second gives 1102 samples. A frame rate
    // above the sample rate gives 0 and writes nothing. The timeline is not told of this silence.
    const auto samples = static_cast<uint32_t>(m_format.samplesPerSec / fpsPlay);
    const uint32_t bytes = m_format.bitsPerSample * samples / 8;
    if (samples == 0) return SoundWriteResult::Written;
    const std::vector<uint8_t> silence(bytes, m_format.bitsPerSample == 8 ? 128 : 0);
    return write(silence.data(), bytes, samples);
}

SoundWriteResult SoundTrack::write(const void* data, uint32_t bytes, uint32_t samples) {
    // Having no stream counts as success, so callers carry on; m_samplesWritten grows only once
    // writeChunk has returned.
    if (m_output == nullptr) return SoundWriteResult::Written;
    try {
        m_output->writeChunk(SoundTrackOutput::KeyFrameFlag, data, bytes, samples);
        m_samplesWritten += samples;
        return SoundWriteResult::Written;
    } catch (const char* text) {
        // A thrown const char* is not a std::exception, so it needs its own handler; a null one
        // becomes an empty text.
        m_lastError = text != nullptr ? text : "";
    } catch (const std::exception& error) {
        m_lastError = error.what();
    } catch (...) {
        // The writer's numeric codes stop the recording just like texts do.
        m_lastError = "AVI writer error";
    }
    return SoundWriteResult::Failed;
}

}  // namespace zentrel
