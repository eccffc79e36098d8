#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AviSoundStream.h"
#include "audio/SoundRecorder.h"
#include "avi/AVIOutputFile.h"
#include "avi/SampleFileIO.h"
#include "pulse/PulseWaveInDriver.h"

namespace zentrel::test {

// A recording with sound and a synthetic video track, run on the calling
// thread as its UI thread: the writer is driven directly, one small
// uncompressed frame per tick at the frame rate, while the sound arrives
// through the message queue exactly as in the recorder.
class AvRecordingRig {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int Width = 32;
    static constexpr int Height = 24;
    static constexpr uint32_t FrameBytes = Width * 3 * Height;

    AvRecordingRig(const std::string& server, std::string path, int fps,
                   std::filesystem::path clickFolder = SoundRecorder::programFolder())
        : m_driver(server),
          m_sound(m_driver, m_queue, std::move(clickFolder)),
          m_path(std::move(path)),
          m_fps(fps),
          m_frame(FrameBytes) {
        m_queue.setDispatcher([this](const WindowMessage& m) -> intptr_t {
            if (m.target == WindowId::WaveWnd) return m_sound.onWaveMessage(m);
            if (CZtWaveNotifyObj::isBlockMessage(m)) {
                if (m_sound.onBlockMessage(m) == SoundWriteResult::Failed) ++writeFailures;
            }
            if (m.message == msg::WM_HOOK_CLICK && m_recording) m_sound.triggerClickSound(m.wParam);
            return 0;
        });
    }

    // Opens the file with its video and audio streams and starts capture.
    bool start(int rateHz, int bits, int clickVolume = 0) {
        m_sound.prepareWaveFormat(rateHz, bits);
        m_io = std::make_unique<SampleFileIO>(m_path);
        m_writer = std::make_unique<AVIOutputFile>();
        IVDMediaOutputStream* video = m_writer->addVideoStream();
        BitmapInfoHeader format;
        format.width = Width;
        format.height = Height;
        format.bitCount = 24;
        format.imageSizeBytes = FrameBytes;
        video->setFormat(&format, sizeof format);
        StreamHeader header;
        header.type = makeFourCC("vids");
        header.handler = makeFourCC("DIB ");
        header.scale = 1000;
        header.rate = static_cast<uint32_t>(m_fps * 1000);
        header.frame.right = Width;
        header.frame.bottom = Height;
        video->setHeader(&header);
        m_video = video;
        m_sound.prepareWaveStream(*m_writer);
        m_writer->openOutput(m_io.get());
        m_sound.loadClickSounds(clickVolume);
        m_nextFrame = Clock::now();
        m_recording = true;
        return m_sound.startCapture(true);
    }

    // Runs the UI loop: frames at the frame rate while recording, sound always.
    void run(std::chrono::milliseconds duration, const std::function<bool()>& done = {}) {
        const auto end = Clock::now() + duration;
        const auto period = std::chrono::microseconds(1000000 / m_fps);
        while (Clock::now() < end) {
            if (done && done()) return;
            if (m_recording && Clock::now() >= m_nextFrame) {
                writeFrame();
                m_nextFrame += period;
            }
            const auto wait =
                std::min<Clock::duration>(m_nextFrame - Clock::now(), std::chrono::milliseconds(5));
            m_queue.waitForMessage(static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count())));
            m_queue.dispatchPending();
        }
    }

    // Runs until totalFrames have been written and the next one falls due,
    // so that a stop right after finds the video exactly as long as the time
    // that passed.
    void runFrames(int totalFrames) {
        const auto period = std::chrono::microseconds(1000000 / m_fps);
        while (m_recording) {
            if (Clock::now() >= m_nextFrame) {
                if (m_frames >= totalFrames) return;
                writeFrame();
                m_nextFrame += period;
            }
            const auto wait =
                std::min<Clock::duration>(m_nextFrame - Clock::now(), std::chrono::milliseconds(5));
            m_queue.waitForMessage(static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count())));
            m_queue.dispatchPending();
        }
    }

    void pause() {
        m_recording = false;
        m_sound.pauseCapture();
    }
    void resume() {
        m_sound.resumeCapture();
        m_nextFrame = Clock::now();
        m_recording = true;
    }
    void singleFrame(double fpsPlay) {
        writeFrame();
        m_sound.writeSilenceFrame(fpsPlay);
    }

    // The stop's order: capture drained, click sounds released, file closed.
    void stop() {
        m_recording = false;
        m_sound.stopCapture();
        m_sound.endRecording();
        m_writer->closeOutput();
        m_writer.reset();
        m_io.reset();
    }

    void clickNow(uint32_t mouseMessage) {
        m_queue.post({WindowId::MainDialog, msg::WM_HOOK_CLICK, mouseMessage, 0});
    }

    int framesWritten() const { return m_frames; }
    uint64_t samplesWritten() { return m_sound.track().samplesWritten(); }
    SoundRecorder& sound() { return m_sound; }
    PulseWaveInDriver& driver() { return m_driver; }
    MessageQueue& queue() { return m_queue; }
    int writeFailures = 0;

private:
    void writeFrame() {
        for (uint32_t i = 0; i < FrameBytes; ++i) m_frame[i] = static_cast<uint8_t>(i + m_frames);
        m_video->writeChunk(0x10, m_frame.data(), FrameBytes, 1);
        ++m_frames;
    }

    MessageQueue m_queue;
    PulseWaveInDriver m_driver;
    SoundRecorder m_sound;
    std::string m_path;
    int m_fps;
    std::vector<uint8_t> m_frame;
    std::unique_ptr<SampleFileIO> m_io;
    std::unique_ptr<AVIOutputFile> m_writer;
    IVDMediaOutputStream* m_video = nullptr;
    Clock::time_point m_nextFrame;
    bool m_recording = false;
    int m_frames = 0;
};

}  // namespace zentrel::test
