#include "engine/Recorder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "app/SettingValues.h"
#include "outside/ResourceFormat.h"
#include "outside/ResourceIds.h"

namespace zentrel::engine {

namespace {

constexpr uint32_t ReserveBlockBytes = 260;
constexpr int32_t ReserveBlockCount = 3000;  // 780,000 bytes kept free for the closing writes
constexpr int32_t AbortedFrameCount = -10;

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void removeFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// The frame count counts frames handed to the file plus drops; both threads add to it. After
// an abort it holds a negative code that must survive late increments.
bool incrementUnlessAborted(std::atomic<int32_t>& count, int32_t* after = nullptr) {
    int32_t value = count.load();
    while (value >= 0) {
        if (count.compare_exchange_weak(value, value + 1)) {
            if (after) *after = value + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

Recorder::Recorder(RecorderHost& host, RecorderPlatform& platform, RecorderSettingsAccess& settings)
    : m_host(host), m_platform(platform), m_settings(settings) {}

Recorder::~Recorder() {
    if (m_active) StopRecording();
}

std::string Recorder::normalisedOutputName(const std::string& aviFileName) {
    std::string name = aviFileName.empty() ? std::string("capture.avi") : aviFileName;
    std::string tail = name.size() > 5 ? name.substr(name.size() - 5) : name;
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (tail.find(".avi") == std::string::npos) name += ".avi";
    return name;
}

std::string Recorder::NextFreeFileName(const std::string& fileName) {
    std::string name = fileName;
    std::string extension;
    for (size_t i = name.size(); i-- > 0;) {
        const char c = name[i];
        if (c == '\\' || c == '/' || c == ':') break;
        if (c == '.') {
            extension = name.substr(i);
            name.erase(i);
            break;
        }
    }
    size_t digitsStart = name.size();
    while (digitsStart > 0 && std::isdigit(static_cast<unsigned char>(name[digitsStart - 1]))) {
        --digitsStart;
    }
    // Long digit runs are read only as far as matters: anything above 9000 is "too high".
    int64_t n = 0;
    for (size_t i = digitsStart; i < name.size(); ++i) {
        n = std::min<int64_t>(n * 10 + (name[i] - '0'), 1000000);
    }
    if (n < 1) n = 1;
    if (n > 9000) {
        name += "_";
        n = 1;
    } else {
        name.erase(digitsStart);
    }
    auto candidate = [&](int64_t number) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", int(number));
        return name + digits + extension;
    };
    std::string result = candidate(n);
    while (fileExists(result) && n < 9999) {
        ++n;
        result = candidate(n);
    }
    return result;
}

std::string Recorder::formatString(int32_t id, const char* fallback,
                                   std::initializer_list<FormatArg> args) {
    std::string format = m_host.resourceString(id);
    if (format.empty()) format = fallback;
    return formatResource(format, args);
}

std::vector<uint8_t> Recorder::compressedFormat() const {
    const std::optional<BitmapInfo> format = m_compressor->outputFormat(m_compressorInput);
    return format ? format->toBytes() : std::vector<uint8_t>{};
}

void Recorder::fail(const std::string& message) {
    if (m_stopping) {
        // Inside the stop's own drain: shown once the stop has finished.
        if (m_pendingMessage.empty()) m_pendingMessage = message;
        return;
    }
    StopRecording();
    m_host.showMessage(message);
}

bool Recorder::StartRecording(StartMode mode) {
    if (m_active || m_state.load() != RecordingState::Idle) return false;
    m_active = true;
    m_start = m_settings.startSettings();
    m_frameCount = 0;
    m_dropCount = 0;
    m_pendingDropChunks = 0;
    m_grabCount = 0;
    m_stopRequested = false;
    m_framesWritten = 0;
    m_writeFailed = false;
    m_grabFailed = false;
    m_writerOpened = false;
    m_compressing = false;
    m_fileName.clear();

    // Refused before anything touches the disk, so a bad setting leaves no file behind.
    if (m_start.width <= 0 || m_start.height <= 0) {
        fail("The recorded area must be at least one pixel wide and high (width " +
             std::to_string(m_start.width) + ", height " + std::to_string(m_start.height) + ").");
        return false;
    }
    if (!(m_start.fps > 0) || !(m_start.fpsPlay > 0) || m_start.fps > 1000 ||
        m_start.fpsPlay > 1000) {
        fail("The frame rate must be above 0 and at most 1000 frames per second.");
        return false;
    }

    m_screen = m_platform.openScreen();
    if (!m_screen) {
        fail("Couldn't open the screen for recording.");
        return false;
    }
    m_bounds = m_screen->virtualScreen();

    const int32_t bitsPerPixel = m_screen->bitsPerPixel();
    std::vector<PaletteEntry> cells;
    if (bitsPerPixel <= 8) {
        cells.resize(size_t(1) << bitsPerPixel);
        m_screenPaletteVersion = m_screen->paletteVersion();
        m_screen->readPalette(cells);
    }
    // The X server keeps no fixed system colours: its first and last cells are ordinary ones,
    // so they keep the colours the screen shows with them.
    m_format = FrameFormat::build(m_start.width, m_start.height, bitsPerPixel, cells, 1, false);
    if (uint64_t(m_format.rowBytes()) * uint64_t(m_start.height) > 0x7FFFFFFFull / 16) {
        fail("The recorded area is too large.");
        return false;
    }

    uint32_t defaultHandler = FourCCDib;
    if (bitsPerPixel == 8) {
        defaultHandler = FourCCMrle;
    } else if (bitsPerPixel > 8) {
        defaultHandler = FourCCMsvc;
    }

    std::string name = normalisedOutputName(m_start.aviFileName);
    if (m_start.incFilename) {
        name = NextFreeFileName(name);
        m_settings.storeAviFileName(name);
    } else {
        removeFile(name);
    }
    m_fileName = name;

    const std::string reserve = name + ".bak";
    {
        std::ofstream out(reserve, std::ios::binary | std::ios::trunc);
        const std::vector<char> block(ReserveBlockBytes, 0);
        for (int32_t i = 0; out && i < ReserveBlockCount; ++i)
            out.write(block.data(), ReserveBlockBytes);
        out.close();
        if (!out) {
            removeFile(reserve);
            // The reserve is the first file written into the folder, but what the user asked
            // for, and must look for, is the recording: the message names that.
            fail(formatString(StringId::ReserveFileFailed, "Couldn't create the recording %s.",
                              {name}));
            return false;
        }
    }

    try {
        m_output.reset();
        m_output = m_platform.createOutput(name);
    } catch (const RecordingOutputError& e) {
        fail(e.what());
        return false;
    }
    m_writerOpened = true;

    const uint32_t handler = m_start.compressor != 0 ? m_start.compressor : defaultHandler;
    if (handler != FourCCDib) {
        compressor::VideoCompressorService* service = m_platform.compressors();
        if (service)
            m_compressor = service->open(FourCCVideoCompressor, handler,
                                         compressor::CompressorOpenMode::FastCompress);
        if (service && !m_compressor)
            m_compressor = service->open(FourCCVideoCompressor, handler,
                                         compressor::CompressorOpenMode::Compress);
        if (!m_compressor) {
            fail("Couldn't open video compressor");
            return false;
        }
        if (m_format.bitCount() == 32 && handler == FourCCMsvc) m_format.setBitCount(24);
        m_compressorInput = m_format.bitmapInfo();
        if (!m_compressor->acceptsInput(m_compressorInput) ||
            !m_compressor->beginSequence(m_compressorInput, m_start.compress * 100,
                                         m_start.keyFrames)) {
            m_compressor.reset();
            fail("Couldn't start video compression");
            return false;
        }
        m_compressing = true;
    }

    try {
        m_video = &m_output->addVideoStream();
        m_streamFormat = m_compressing ? compressedFormat() : m_format.bitmapInfo().toBytes();
        m_video->setFormat(m_streamFormat);
        StreamHeader header;
        header.type = makeFourCC("vids");
        header.handler = handler;
        header.scale = uint32_t(m_start.fps * 1000 / m_start.fpsPlay);
        header.rate = uint32_t(m_start.fps * 1000 + 0.5);
        header.quality = uint32_t(std::clamp(m_start.compress, 0, 100) * 100);
        header.frame = {0, 0, int16_t(std::min(m_start.width, 32767)),
                        int16_t(std::min(m_start.height, 32767))};
        m_video->setHeader(header);

        if (m_start.recSound) {
            m_sound = m_platform.createSound();
            if (m_sound) m_sound->prepareStream(*m_output);
        }
        m_output->openOutput();
    } catch (const RecordingOutputError& e) {
        fail(e.what());
        return false;
    }

    try {
        m_ring.allocate(m_format.frameByteSize(), m_format.colourCount());
        m_captureColours.assign(m_format.colours().begin(), m_format.colours().end());
        // Every slot starts with the colours read at the start; later grabs bring changes.
        for (int32_t i = 0; i <= FrameRing::SpareIndex; ++i) {
            std::copy(m_captureColours.begin(), m_captureColours.end(),
                      m_ring.slot(i).colours.begin());
        }
        m_paletteScratch.resize(m_captureColours.size());
    } catch (const std::bad_alloc&) {
        fail("Not enough memory for the frame buffers of this area.");
        return false;
    }
    m_paletteVersion = 0;
    m_writtenPaletteVersion = -1;
    m_writePosition = -1;
    m_readPosition = -1;

    if (!m_host.hiddenOnRequest()) {
        const int32_t hide = m_start.wndHide;
        const bool leave = hide == toInt(WndHideMode::Leave);
        if (!leave) m_host.applyWindowAction(WindowAction::Minimize);
        if (!leave && hide != toInt(WndHideMode::Minimize) && mode != StartMode::Paused) {
            m_host.applyWindowAction(WindowAction::Hide);
        }
    }

    const PointerState pointer = m_platform.pointer().pointerState();
    m_prevX = pointer.x;
    m_prevY = pointer.y;
    {
        const CaptureSettings cs = m_settings.captureSettings();
        m_lastIndicatedX = cs.startX;
        m_lastIndicatedY = cs.startY;
    }

    m_state = mode == StartMode::Paused ? RecordingState::Paused : RecordingState::Recording;
    m_schedule.start(m_start.fps);
    m_startTimeMs = m_platform.timer().nowMs();
    m_platform.timer().arm(m_schedule.baseDelayMs(), [this] { captureTick(); });

    if (m_sound) {
        try {
            m_sound->start(mode == StartMode::Record);
        } catch (const RecordingOutputError& e) {
            fail(e.what());
            return false;
        }
    }
    if (m_indicator) {
        const CaptureSettings cs = m_settings.captureSettings();
        m_indicator->recordingStarted(
            IndicatorArea{cs.startX, cs.startY, m_start.width, m_start.height}, m_state.load(),
            cs.showRect, cs.blinkRect);
        m_indicatorStarted = true;
    }
    return true;
}

void Recorder::requestStop() {
    if (!m_active || m_state.load() == RecordingState::Idle) return;
    m_stopRequested = true;
    if (m_sound && m_state.load() == RecordingState::Recording) m_sound->pause();
}

void Recorder::pauseRecording() {
    if (m_state.load() != RecordingState::Recording) return;
    m_state = RecordingState::Paused;
    if (m_sound) m_sound->pause();
    if (m_indicatorStarted) m_indicator->stateChanged(RecordingState::Paused);
}

void Recorder::resumeRecording() {
    if (m_state.load() != RecordingState::Paused) return;
    m_state = RecordingState::Recording;
    if (m_sound) m_sound->resume();
    if (m_indicatorStarted) m_indicator->stateChanged(RecordingState::Recording);
}

void Recorder::captureTick() {
    if (m_state.load() == RecordingState::Idle) return;
    // After an abort no further tick is armed; the stop the abort requested does the rest.
    if (m_frameCount.load() < 0 || m_grabFailed.load()) return;
    // After a stop request the tick grabs nothing and arms no successor either.
    if (m_stopRequested.load()) return;
    const int64_t elapsedMs = m_platform.timer().nowMs() - m_startTimeMs;
    // The next tick is armed before this one grabs, so a slow grab does not shift the grid.
    m_platform.timer().arm(m_schedule.nextDelayMs(elapsedMs), [this] { captureTick(); });
    if (!m_timerGrab.load()) return;
    std::lock_guard<std::mutex> lock(m_grabMutex);
    if (!m_timerGrab.load() || m_state.load() == RecordingState::Idle) return;
    grabLocked();
}

void Recorder::CaptureOneFrame() {
    if (m_state.load() != RecordingState::Paused) return;
    {
        // Ticks grab nothing while the state reads "recording" for this one frame: the flag and
        // the state change under the grab lock, and ticks test the flag again once they hold it.
        std::lock_guard<std::mutex> lock(m_grabMutex);
        m_timerGrab = false;
        m_state = RecordingState::Recording;
        grabLocked();
    }
    // Written without the grab lock: a failed write stops the recording, and the stop waits
    // for a running tick, which may itself be waiting for that lock.
    writeFrame(uintptr_t(FrameNotice::FrameReady));
    RecordingState expected = RecordingState::Recording;
    m_state.compare_exchange_strong(expected, RecordingState::Paused);
    m_timerGrab = true;
    if (m_sound && m_state.load() != RecordingState::Idle) {
        try {
            m_sound->writeSilenceFrame();
        } catch (const RecordingOutputError&) {
            fail(formatString(StringId::SoundWriteFailed, "Couldn't write the sound track.", {}));
        }
    }
}

// Capture thread (UI thread for a single frame), with m_grabMutex held.
void Recorder::grabLocked() {
    CaptureSettings cs = m_settings.captureSettings();
    const PointerState pointer = m_platform.pointer().pointerState();
    const int32_t width = m_start.width;
    const int32_t height = m_start.height;

    bool pan = cs.panLocked;
    if (cs.panModifiers != 0 && pointer.modifiers == cs.panModifiers) pan = !pan;
    if (pan) {
        int32_t x = cs.startX + (pointer.x - m_prevX);
        int32_t y = cs.startY + (pointer.y - m_prevY);
        if (x < m_bounds.left) {
            x = m_bounds.left;
        } else if (x + width >= m_bounds.right) {
            x = m_bounds.right - width - 1;
        }
        if (y < m_bounds.top) {
            y = m_bounds.top;
        } else if (y + height >= m_bounds.bottom) {
            y = m_bounds.bottom - height - 1;
        }
        if (x != cs.startX || y != cs.startY) {
            m_settings.storeStartPosition(x, y);
            cs.startX = x;
            cs.startY = y;
        }
    }
    const bool moved = cs.startX != m_lastIndicatedX || cs.startY != m_lastIndicatedY;
    m_lastIndicatedX = cs.startX;
    m_lastIndicatedY = cs.startY;
    m_prevX = pointer.x;
    m_prevY = pointer.y;

    // The indicator follows the area and flashes its outline round this tick's copy; whatever
    // way the tick ends, the outline is taken off again.
    struct IndicatorGuard {
        AreaIndicator* indicator;
        ~IndicatorGuard() {
            if (indicator) indicator->afterGrab();
        }
    } indicatorGuard{m_indicatorStarted ? m_indicator : nullptr};
    if (indicatorGuard.indicator) {
        IndicatorTick tick;
        tick.area = IndicatorArea{cs.startX, cs.startY, width, height};
        tick.state = m_state.load();
        tick.moved = moved;
        tick.showRect = cs.showRect;
        tick.blinkRect = cs.blinkRect;
        tick.grabCount = m_grabCount.load();
        tick.bounds = m_bounds;
        indicatorGuard.indicator->beforeGrab(tick);
    }

    if (m_state.load() != RecordingState::Recording) return;

    const bool overArea = pointer.x >= cs.startX && pointer.x <= cs.startX + width &&
                          pointer.y >= cs.startY && pointer.y <= cs.startY + height;
    const bool withCursor = cs.recordCursor && overArea;

    // Ring of ten: the tick fills the slot after the last one it filled. A slot the writer has
    // not emptied yet means the writer is behind: the frame is dropped (an empty chunk repeats
    // the previous one) and the same slot is tried again next tick. When twice the drops exceed
    // the frames, the writer cannot catch up and the recording is aborted.
    // Always the next slot round the ring, even when the writer has emptied them all: the
    // writer looks for full slots in that same order, so any other choice could reorder frames.
    const int32_t position = m_writePosition + 1 >= FrameRing::RingSize ? 0 : m_writePosition + 1;
    FrameSlot& slot = m_ring.slot(position);
    if (slot.full.load(std::memory_order_acquire)) {
        const int32_t drops = m_dropCount.fetch_add(1) + 1;
        int32_t frames = 0;
        if (!incrementUnlessAborted(m_frameCount, &frames)) return;
        if (2 * drops > frames) {
            m_frameCount = AbortedFrameCount;
            m_host.postStopRequest();
        } else {
            m_pendingDropChunks.fetch_add(1);
            m_host.postTimerMessage(uintptr_t(FrameNotice::FrameDropped));
        }
        return;
    }
    m_writePosition = position;

    const uint32_t frameBytes = m_ring.frameByteSize();
    const int32_t bitCount = m_format.bitCount();
    if (bitCount <= 8) {
        const uint32_t screenVersion = m_screen->paletteVersion();
        if (screenVersion != m_screenPaletteVersion) {
            m_screenPaletteVersion = screenVersion;
            m_screen->readPalette(m_paletteScratch);
            for (size_t i = 0; i < m_captureColours.size() && i < m_paletteScratch.size(); ++i) {
                const PaletteEntry& c = m_paletteScratch[i];
                m_captureColours[i] = PaletteEntry{c.blue, c.green, c.red, 0};
            }
            m_paletteVersion.fetch_add(1);
        }
        const int32_t version = m_paletteVersion.load();
        if (slot.paletteVersion != version) {
            std::copy(m_captureColours.begin(), m_captureColours.end(), slot.colours.begin());
            slot.paletteVersion = version;
        }
    }

    const int32_t cursFrame = std::max(cs.cursFrame, 1);
    const int32_t grabCount = m_grabCount.load();
    FrameSlot& spare = m_ring.slot(FrameRing::SpareIndex);
    if (grabCount % cursFrame != 0) {
        std::memcpy(slot.bits.data(), spare.bits.data(), frameBytes);
    } else {
        // The copy itself blacks out whatever part of the rectangle lies off the screen.
        if (!m_screen->grab(cs.startX, cs.startY, width, height, slot.bits.data(), bitCount)) {
            // The display is gone or refused the copy: rather than record black frames, stop
            // and say so. The UI thread learns of it with the next frame notice.
            m_writePosition = position == 0 ? FrameRing::RingSize - 1 : position - 1;
            m_grabFailed = true;
            m_host.postTimerMessage(uintptr_t(FrameNotice::FrameReady));
            return;
        }
        if (cursFrame > 1) std::memcpy(spare.bits.data(), slot.bits.data(), frameBytes);
    }
    m_grabCount = grabCount + 1;

    if (withCursor) {
        // The tracker's images are shared and immutable: holding one copies no pixels.
        const std::shared_ptr<const CursorImage> shown = m_platform.pointer().currentCursor();
        const CursorImage* cursor = shown.get();
        if (cursor && m_customCursors) {
            if (const CursorImage* custom = m_customCursors->replacement(cursor->name)) {
                cursor = custom;
            }
        }
        if (cursor) {
            FrameView view{slot.bits.data(),    width,       height, bitCount,
                           m_format.rowBytes(), slot.colours};
            CursorOverlay::drawCursor(view, *cursor, pointer.x - cursor->hotX - cs.startX,
                                      pointer.y - cursor->hotY - cs.startY);
            if (cs.addStarburst && cs.starSize != 0) {
                uint32_t colour = 0;
                bool any = false;
                if (pointer.leftButton) {
                    colour = cs.lClickColor;
                    any = true;
                } else if (pointer.rightButton) {
                    colour = cs.rClickColor;
                    any = true;
                }
                if (any) {
                    CursorOverlay::drawStarburst(view, pointer.x - cs.startX, pointer.y - cs.startY,
                                                 cs.starSize, colour);
                }
            }
        }
    }

    slot.full.store(true, std::memory_order_release);
    m_host.postTimerMessage(uintptr_t(FrameNotice::FrameReady));
}

void Recorder::onTimerMessage(uintptr_t wParam) {
    if (wParam > 2) return;
    writeFrame(wParam);
}

bool Recorder::writeSlot(FrameSlot& slot) {
    try {
        if (m_format.bitCount() <= 8 && slot.paletteVersion > m_writtenPaletteVersion) {
            // A new colour table reaches the stream with the first frame grabbed with it.
            if (m_compressing) {
                // The compressor codes the following frames in the new colours and says how
                // its output format shows them; one that cannot follow keeps its format.
                const std::span<const uint8_t> table(
                    reinterpret_cast<const uint8_t*>(slot.colours.data()),
                    slot.colours.size() * sizeof(PaletteEntry));
                if (m_compressor->changePalette(table)) {
                    const std::vector<uint8_t> format = compressedFormat();
                    if (!format.empty()) m_streamFormat = format;
                }
            } else {
                m_streamFormat = FrameFormat::bitmapInfo(m_format.width(), m_format.height(),
                                                         m_format.bitCount(), slot.colours)
                                     .toBytes();
            }
            m_video->setFormat(m_streamFormat);
            m_writtenPaletteVersion = slot.paletteVersion;
        }
        if (m_compressing) {
            const std::optional<compressor::CompressedFrame> packet =
                m_compressor->compressFrame(slot.bits.data());
            if (!packet || !packet->data) {
                m_writeFailed = true;
                fail("video compression failure");
                return false;
            }
            m_video->writeChunk(packet->keyFrame, packet->data, uint32_t(packet->sizeBytes), 1);
        } else {
            m_video->writeChunk(true, slot.bits.data(), m_ring.frameByteSize(), 1);
        }
    } catch (const RecordingOutputError& e) {
        m_writeFailed = true;
        fail(e.what());
        return false;
    }
    ++m_framesWritten;
    incrementUnlessAborted(m_frameCount);
    return true;
}

void Recorder::writeFrame(uintptr_t wParam) {
    if (m_frameCount.load() < 0 || m_state.load() == RecordingState::Idle || !m_video) return;
    if (m_grabFailed.load()) {
        fail("The screen could not be copied any more; the recording was stopped.");
        return;
    }
    if (wParam == uintptr_t(FrameNotice::FrameDropped)) {
        // The tick counted this frame when it dropped it; counting it again here would let
        // the frame count run ahead of the chunks in the file and the abort never come.
        writeDropChunk();
        return;
    }
    const int32_t index = m_ring.findFull(m_readPosition);
    if (index < 0) return;
    FrameSlot& slot = m_ring.slot(index);
    // While paused the frame is discarded: frames grabbed just before a pause are not written.
    if (m_state.load() == RecordingState::Recording && !writeSlot(slot)) return;
    slot.full.store(false, std::memory_order_release);
}

bool Recorder::writeDropChunk() {
    int32_t pending = m_pendingDropChunks.load();
    do {
        if (pending <= 0) return true;
    } while (!m_pendingDropChunks.compare_exchange_weak(pending, pending - 1));
    try {
        m_video->writeChunk(false, nullptr, 0, 1);
    } catch (const RecordingOutputError& e) {
        m_writeFailed = true;
        fail(e.what());
        return false;
    }
    return true;
}

void Recorder::StopRecording() {
    if (!m_active || m_stopping) return;
    m_stopping = true;
    const RecordingState stateBefore = m_state.exchange(RecordingState::Idle);
    // The first cancel waits for a running tick, which may have armed a successor before it saw
    // the idle state; the second drops that one. No tick runs after this.
    m_platform.timer().cancel();
    m_platform.timer().cancel();
    if (m_indicatorStarted) {
        m_indicator->recordingStopped();
        m_indicatorStarted = false;
    }

    // A stop drains: frames already grabbed are written, in ring order. An abort discards them
    // (the frame count is negative then and writeSlot is never reached).
    if (stateBefore == RecordingState::Recording && m_video && !m_writeFailed &&
        m_frameCount.load() >= 0 && m_ring.frameByteSize() != 0) {
        int32_t index;
        while (m_frameCount.load() >= 0 && (index = m_ring.findFull(m_readPosition)) >= 0) {
            FrameSlot& slot = m_ring.slot(index);
            if (!writeSlot(slot)) break;
            slot.full.store(false, std::memory_order_release);
        }
        // Drop notices still queued: their empty chunks go in now, at the end.
        while (!m_writeFailed && m_frameCount.load() >= 0 && m_pendingDropChunks.load() > 0) {
            if (!writeDropChunk()) break;
        }
    }

    if (m_sound) {
        try {
            m_sound->stopAndDrain();
        } catch (const RecordingOutputError&) {
            if (m_pendingMessage.empty()) {
                m_pendingMessage =
                    formatString(StringId::SoundWriteFailed, "Couldn't write the sound track.", {});
            }
        }
    }
    if (m_compressor) {
        if (m_compressing) m_compressor->endSequence();
        m_compressor.reset();
    }
    m_compressing = false;
    if (!m_fileName.empty()) removeFile(m_fileName + ".bak");
    m_screen.reset();
    if (m_writerOpened && m_output) {
        try {
            m_output->closeOutput();
        } catch (...) {
            // The file keeps whatever the close could write; the stop completes regardless.
        }
    }
    m_sound.reset();
    m_video = nullptr;
    m_output.reset();
    m_ring.release();

    if (!m_start.exitAfterRecording && !m_host.hiddenOnRequest()) {
        m_host.applyWindowAction(m_host.automationStarted() ? WindowAction::ShowNoActivate
                                                            : WindowAction::RestoreAndActivate);
    }

    RecordingResult result;
    result.frameCount = m_frameCount.load();
    result.dropCount = m_dropCount.load();
    result.aborted = result.frameCount < 0;
    result.fileName = m_fileName;
    std::string resultLine;
    if (result.aborted) {
        FrameRateReport report;
        report.requestedFps = m_start.fps;
        report.framesWritten = m_framesWritten;
        report.dropCount = result.dropCount;
        report.elapsedSeconds = double(m_platform.timer().nowMs() - m_startTimeMs) / 1000.0;
        report.achievedFps =
            report.elapsedSeconds > 0 ? m_framesWritten / report.elapsedSeconds : 0.0;
        m_host.showFrameRateReport(report);
    } else if (result.frameCount == 0) {
        // Nothing was recorded: the file we created goes (a file we never created stays).
        if (m_writerOpened && !m_fileName.empty()) removeFile(m_fileName);
    } else if (!m_start.exitAfterRecording) {
        resultLine =
            formatString(StringId::RecordingResult, "%d frames recorded, %d frames dropped",
                         {int64_t{result.frameCount}, int64_t{result.dropCount}});
    }
    m_writerOpened = false;
    m_lastResult = result;
    m_active = false;
    m_stopping = false;
    m_host.recordingEnded(result, resultLine);
    if (!m_pendingMessage.empty()) {
        std::string message;
        message.swap(m_pendingMessage);
        m_host.showMessage(message);
    }
}

}  // namespace zentrel::engine
