#pragma once

// Test doubles for the recorder's platform: a screen that paints a known pattern, a pointer the
// test moves, a timer the test fires by hand, an output that keeps every chunk, a host that
// queues what the engine posts.

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Recorder.h"
#include "engine/SettingsRecordAccess.h"
#include "outside/ResourceIds.h"
#include "support/PlainCompressor.h"

namespace zentrel::engine::test {

// Pixel value of the fake screen at (x, y): distinct per position, so any misplaced copy shows.
inline uint32_t screenPixel(int32_t x, int32_t y, uint32_t generation) {
    return (uint32_t(x * 7 + generation) & 0xFF) << 16 | (uint32_t(y * 3) & 0xFF) << 8 |
           (uint32_t(x + y) & 0xFF);
}

class FakeScreen : public ScreenCapture {
public:
    int32_t bits = 32;
    Rect bounds{0, 0, 1024, 768};
    uint32_t generation = 0;  // changes the pattern, to tell fresh copies from reused ones
    int32_t grabs = 0;
    bool failGrabs = false;
    uint32_t palVersion = 1;
    std::vector<PaletteEntry> palette;

    int32_t bitsPerPixel() const override { return bits; }
    bool hasPalette() const override { return bits <= 8; }
    Rect virtualScreen() override { return bounds; }
    uint32_t paletteVersion() override { return palVersion; }
    void readPalette(std::span<PaletteEntry> entries) override {
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i] = i < palette.size() ? palette[i]
                                            : PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        }
    }
    bool grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dest,
              int32_t bitCount) override {
        if (failGrabs) return false;
        ++grabs;
        lastX = x;
        lastY = y;
        const uint32_t row = uint32_t((bitCount * width / 8 + 3) / 4 * 4);
        for (int32_t fy = 0; fy < height; ++fy) {
            uint8_t* line = dest + size_t(height - 1 - fy) * row;
            for (int32_t fx = 0; fx < width; ++fx) {
                // Off the screen the copy is black, as the display's copies are; 64-bit, as
                // a stored position may lie anywhere in the 32-bit range.
                const int64_t sx = int64_t(x) + fx;
                const int64_t sy = int64_t(y) + fy;
                const bool onScreen = sx >= bounds.left && sy >= bounds.top && sx < bounds.right &&
                                      sy < bounds.bottom;
                const uint32_t v = onScreen ? screenPixel(int32_t(sx), int32_t(sy), generation) : 0;
                if (bitCount == 32) {
                    std::memcpy(line + 4 * fx, &v, 4);
                } else if (bitCount == 24) {
                    std::memcpy(line + 3 * fx, &v, 3);
                } else if (bitCount == 8) {
                    line[fx] = uint8_t(v);
                }
            }
        }
        return true;
    }
    int32_t lastX = 0;
    int32_t lastY = 0;
};

class FakePointer : public PointerTracker {
public:
    PointerState state{500, 400, false, false, 0};
    std::optional<CursorImage> cursor;
    PointerState pointerState() override { return state; }
    // A handle that does not own the test's image, as the tracker's cached ones are shared.
    std::shared_ptr<const CursorImage> currentCursor() override {
        return cursor ? std::shared_ptr<const CursorImage>(std::shared_ptr<void>(), &*cursor)
                      : nullptr;
    }
};

class FakeTimer : public CaptureTimer {
public:
    int64_t now = 1000;
    std::optional<int32_t> pendingDelay;
    std::function<void()> pending;
    std::vector<int32_t> delays;
    int32_t cancels = 0;

    void arm(int32_t delayMs, std::function<void()> tick) override {
        pendingDelay = delayMs;
        pending = std::move(tick);
        delays.push_back(delayMs);
    }
    void cancel() override {
        ++cancels;
        pendingDelay.reset();
        pending = nullptr;
    }
    int64_t nowMs() override { return now; }

    // Runs the pending tick `lateMs` after it was due. False when none is pending.
    bool fire(int32_t lateMs = 0) {
        if (!pending) return false;
        now += *pendingDelay + lateMs;
        auto tick = std::move(pending);
        pending = nullptr;
        pendingDelay.reset();
        tick();
        return true;
    }
};

struct Chunk {
    bool keyFrame = false;
    std::vector<uint8_t> data;
};

class FakeOutput : public RecordingOutput, public OutputStream {
public:
    struct Log {
        std::vector<std::vector<uint8_t>> formats;
        std::optional<StreamHeader> header;
        std::vector<Chunk> chunks;
        bool opened = false;
        bool closed = false;
        int32_t failAfterChunks = -1;  // throw on this chunk
        // The audio stream, when one was added.
        bool hasAudio = false;
        std::vector<uint8_t> audioFormat;
        std::optional<StreamHeader> audioHeader;
        std::vector<Chunk> audioChunks;
        bool failAudio = false;  // throw on every audio chunk
        // Both streams' chunks in the order they reached the file: 'v' video, 'a' audio.
        std::string order;
    };
    explicit FakeOutput(std::shared_ptr<Log> log) : m_log(std::move(log)), m_audio(*m_log) {}

    OutputStream& addVideoStream() override { return *this; }
    OutputStream& addAudioStream() override {
        m_log->hasAudio = true;
        return m_audio;
    }
    void openOutput() override { m_log->opened = true; }
    void closeOutput() override { m_log->closed = true; }
    void setFormat(const std::vector<uint8_t>& format) override {
        m_log->formats.push_back(format);
    }
    void setHeader(const StreamHeader& header) override { m_log->header = header; }
    void writeChunk(bool keyFrame, const void* data, uint32_t sizeBytes, uint32_t) override {
        if (m_log->failAfterChunks >= 0 &&
            int32_t(m_log->chunks.size()) >= m_log->failAfterChunks) {
            throw RecordingOutputError("disk full");
        }
        m_log->chunks.push_back(chunk(keyFrame, data, sizeBytes));
        m_log->order += 'v';
    }

private:
    static Chunk chunk(bool keyFrame, const void* data, uint32_t sizeBytes) {
        Chunk c;
        c.keyFrame = keyFrame;
        const auto* p = static_cast<const uint8_t*>(data);
        if (sizeBytes) c.data.assign(p, p + sizeBytes);
        return c;
    }

    class AudioStream : public OutputStream {
    public:
        explicit AudioStream(Log& log) : m_log(log) {}
        void setFormat(const std::vector<uint8_t>& format) override { m_log.audioFormat = format; }
        void setHeader(const StreamHeader& header) override { m_log.audioHeader = header; }
        void writeChunk(bool keyFrame, const void* data, uint32_t sizeBytes, uint32_t) override {
            if (m_log.failAudio) throw RecordingOutputError("sound disk full");
            m_log.audioChunks.push_back(chunk(keyFrame, data, sizeBytes));
            m_log.order += 'a';
        }

    private:
        Log& m_log;
    };

    std::shared_ptr<Log> m_log;
    AudioStream m_audio;
};

class FakeCompressor : public PlainCompressor {
public:
    bool beginOk = true;
    bool giveNoData = false;
    std::vector<uint8_t> inputFormat;
    std::vector<uint8_t> packet;
    int32_t quality = -1;
    bool beginSequence(const BitmapInfo& format, int q, int) override {
        inputFormat = format.toBytes();
        m_frameBytes = format.frameSizeBytes();
        quality = q;
        return beginOk;
    }
    char formatTag = 'T';
    int32_t instance = 0;  // which open of the service made it, from 0
    std::optional<BitmapInfo> outputFormat(const BitmapInfo&) const override {
        std::vector<uint8_t> f = inputFormat;
        f[16] = formatTag;  // a compressed format: compression field set
        return BitmapInfo::fromBytes(f);
    }
    // Runs first in every compressFrame with the compressor's instance and the frame's number
    // in its sequence (from 0), on the thread that compresses: where a test delays or holds
    // the compression.
    std::function<void(int32_t, int32_t)> beforeFrame;
    std::optional<compressor::CompressedFrame> compressFrame(const uint8_t* bits) override {
        if (beforeFrame) beforeFrame(instance, m_frames);
        ++m_frames;
        if (giveNoData) return std::nullopt;
        packet.assign(bits, bits + std::min<size_t>(m_frameBytes, 16));
        return compressor::CompressedFrame{packet.data(), packet.size(), true};
    }
    void endSequence() override {}
    bool changePalette(std::span<const uint8_t> table) override {
        palettes.emplace_back(table.begin(), table.end());
        std::copy(table.begin(), table.end(), inputFormat.begin() + 40);
        return true;
    }
    std::vector<std::vector<uint8_t>> palettes;

private:
    size_t m_frameBytes = 0;
    int32_t m_frames = 0;
};

class FakeCompressorService : public PlainCompressorService {
public:
    std::map<uint32_t, bool> available;  // FourCC -> opens
    bool beginOk = true;
    bool giveNoData = false;
    std::vector<uint8_t> lastInputFormat;
    FakeCompressor* last = nullptr;
    std::function<void(int32_t, int32_t)> beforeFrame;  // given to every compressor opened
    int32_t opened = 0;
    bool laterFormatsDiffer = false;
    std::unique_ptr<compressor::VideoCompressor> open(FourCC, FourCC handler,
                                                      compressor::CompressorOpenMode) override {
        auto it = available.find(handler);
        if (it == available.end() || !it->second) return nullptr;
        auto c = std::make_unique<FakeCompressor>();
        c->beginOk = beginOk;
        c->giveNoData = giveNoData;
        c->beforeFrame = beforeFrame;
        c->instance = opened++;
        // Later opens may give another stream format, as a codec with per-instance extra
        // data would.
        if (c->instance > 0 && laterFormatsDiffer) c->formatTag = 'U';
        last = c.get();
        return c;
    }
};

class FakePlatform : public RecorderPlatform {
public:
    FakeScreen* screen = nullptr;  // the screen of the running recording
    FakeScreen screenTemplate;
    FakePointer pointerSource;
    FakeTimer timerSource;
    FakeCompressorService service;
    std::shared_ptr<FakeOutput::Log> log = std::make_shared<FakeOutput::Log>();
    bool outputFails = false;

    std::unique_ptr<ScreenCapture> openScreen() override {
        auto s = std::make_unique<FakeScreen>(screenTemplate);
        screen = s.get();
        return s;
    }
    PointerTracker& pointer() override { return pointerSource; }
    CaptureTimer& timer() override { return timerSource; }
    compressor::VideoCompressorService* compressors() override { return &service; }
    std::unique_ptr<RecordingOutput> createOutput(const std::string& path) override {
        if (outputFails) throw RecordingOutputError("Cannot create " + path);
        std::FILE* f = std::fopen(path.c_str(), "wb");  // the real writer creates the file
        if (!f) throw RecordingOutputError("Cannot create " + path);
        std::fclose(f);
        log = std::make_shared<FakeOutput::Log>();
        return std::make_unique<FakeOutput>(log);
    }
    std::unique_ptr<RecordingSound> createSound() override { return nullptr; }
    unsigned coreCount = 8;
    unsigned cores() override { return coreCount; }
};

class FakeHost : public RecorderHost {
public:
    std::deque<uintptr_t> posted;
    int32_t stopRequests = 0;
    int32_t areaMoves = 0;
    std::vector<std::string> messages;
    std::vector<WindowAction> actions;
    std::vector<FrameRateReport> reports;
    std::optional<RecordingResult> ended;
    std::string resultLine;
    bool hidden = false;

    void postTimerMessage(uintptr_t wParam) override { posted.push_back(wParam); }
    // From the writer thread: counted apart from the capture's notices, which the test thread
    // reads unlocked; the test hands them to the recorder as FrameNotice::WriterReport.
    std::atomic<int32_t> writerReports{0};
    void postWriterReport() override { ++writerReports; }
    void postStopRequest() override { ++stopRequests; }
    void postAreaMoved() override { ++areaMoves; }
    bool hiddenOnRequest() override { return hidden; }
    bool automationStarted() override { return false; }
    void applyWindowAction(WindowAction action) override { actions.push_back(action); }
    std::map<int32_t, std::string> strings{{StringId::RecordingResult, "%d frames, %d dropped"}};
    std::string resourceString(int32_t id) override {
        auto it = strings.find(id);
        return it == strings.end() ? "" : it->second;
    }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void showFrameRateReport(const FrameRateReport& report) override { reports.push_back(report); }
    // Runs as the end is reported: where a test looks at the file as the idle window shows.
    std::function<void()> whenEnded;
    void recordingEnded(const RecordingResult& result, const std::string& line) override {
        ended = result;
        resultLine = line;
        if (whenEnded) whenEnded();
    }
};

class FakeSettings : public RecorderSettingsAccess {
public:
    StartSettings start = defaultStartSettings();
    CaptureSettings capture = defaultCaptureSettings();
    StartSettings startSettings() override { return start; }
    void storeAviFileName(const std::string& name) override { start.aviFileName = name; }
    CaptureSettings captureSettings() override { return capture; }
    void storeStartPosition(int32_t x, int32_t y) override {
        capture.startX = x;
        capture.startY = y;
    }
};

}  // namespace zentrel::engine::test
