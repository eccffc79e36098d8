#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "audio/AviSoundStream.h"
#include "audio/CWave.h"
#include "audio/CWaveInDevice.h"
#include "audio/CZtWaveNotifyObj.h"
#include "audio/SoundTrack.h"
#include "queue/MessageQueue.h"

namespace zentrel {

class WaveInDriver;

// What SoundRecorder::handleMessage made of a message of the UI queue.
enum class SoundMessage {
    NotSound = 1,     // not one of the sound's messages: route it on
    Handled = 2,      // a returned buffer, a written block, or a click applied
    WriteFailed = 3,  // writing a block failed: stop the recording, show string 171
};

// The sound side of recordings, one per program, owned by the main dialog: the
// wave and its format, the wave-in device (made by the first recording and
// kept), the notification object and the sound track with its click sounds.
// The calls follow the recording's life in this order:
//   Start command:  prepareWaveFormat(SoundSampRate, SoundSampSize)
//   start:          [RecSound] prepareWaveStream(...) before openOutput;
//                   loadClickSounds(ClickVolume);
//                   [RecSound] startCapture(state == recording)
//   pause, resume:  [RecSound] pauseCapture(), resumeCapture()
//   single frame:   [RecSound] writeSilenceFrame(FPSPlay) after the frame
//   stop:           [RecSound] stopCapture() after the frame timer is
//                   cancelled; endRecording() before closeOutput
// and the UI thread's dispatcher routes (or hands everything to handleMessage)
//   WindowId::WaveWnd messages      -> onWaveMessage()
//   WM_TIMER with wParam > 2        -> onBlockMessage()
//   WM_HOOK_CLICK while recording   -> triggerClickSound(wParam)
// Everything runs on the UI thread.
class SoundRecorder {
public:
    SoundRecorder(WaveInDriver& driver, MessageQueue& queue, std::filesystem::path clickFolder);
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    // Drops old blocks and sets the next recording's format; an unsupported
    // rate or width keeps the previous format (false).
    bool prepareWaveFormat(int rateHz, int bits);
    const WaveFormat& waveFormat() const { return m_wave.format(); }

    // Adds the audio stream to the writer, before openOutput, and sends the
    // sound track there. Throws what the writer throws.
    void prepareWaveStream(IVDMediaOutput& writer);
    // Where the sound track's chunks go instead; null: nowhere.
    void setOutput(SoundTrackOutput* output);

    // From the click folder when clickVolumePercent >= 2; files that cannot be
    // used are left out silently.
    void loadClickSounds(int clickVolumePercent);

    // Starts capture at once, or (captureNow false) at the first resume.
    // False when there is no usable sound input: the recording goes on with
    // an empty audio stream, and nobody needs to be told.
    bool startCapture(bool captureNow);
    void pauseCapture();
    void resumeCapture();
    // The recording's first frame was captured at captureTimeUs (steady
    // clock): the sound track starts there.
    void setVideoStart(int64_t captureTimeUs);
    // Waits (at most DrainBound) for the sound captured up to now to come out
    // of the sound server, then hands back every buffer and writes every block
    // still on its way.
    void stopCapture();
    // Whether the sound server went away during the last recording (its gap
    // is silence on the track).
    bool soundInterrupted() const { return m_interruptions > 0; }

    static constexpr std::chrono::milliseconds DrainBound{2000};
    // Releases the click sounds and forgets the stream, which the writer is
    // about to close.
    void endRecording();

    SoundWriteResult writeSilenceFrame(double fpsPlay);

    // The whole routing at once: "Wave Wnd" messages, blocks handed to the
    // main dialog, and WM_HOOK_CLICK (applied only while recording, not while
    // paused; the caller may pass a click on to others as well).
    SoundMessage handleMessage(const WindowMessage& message, bool recording);

    intptr_t onWaveMessage(const WindowMessage& message);
    // Writes the block the message carries (clicks mixed in) and deletes it.
    // Failed once per recording: the recording has to stop and the user be
    // told; later blocks are discarded.
    SoundWriteResult onBlockMessage(const WindowMessage& message);
    void triggerClickSound(uint32_t mouseMessage) { m_track.triggerClickSound(mouseMessage); }

    CWave& wave() { return m_wave; }
    SoundTrack& track() { return m_track; }
    CWaveInDevice* device() { return m_device.get(); }
    const std::filesystem::path& clickFolder() const { return m_clickFolder; }

    // The folder the running program was started from, where the click
    // sounds are installed.
    static std::filesystem::path programFolder();

private:
    WaveInDriver& m_driver;
    MessageQueue& m_queue;
    std::filesystem::path m_clickFolder;
    CWave m_wave;
    std::unique_ptr<CWaveInDevice> m_device;
    CZtWaveNotifyObj m_notify;
    SoundTrack m_track;
    std::unique_ptr<AviSoundStream> m_aviStream;
    bool m_writeFailed = false;
    bool m_capturing = false;
    int m_interruptions = 0;
};

}  // namespace zentrel
