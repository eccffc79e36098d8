/*
 * Puts the X11 capture, pointer and timer classes and the libav compressor service behind the
 * interfaces the recorder works with. Pointer, timer and compressors are made once, belong to the
 * platform and are only lent out, so callers must not use them after it is gone. Screens and
 * outputs are new objects on each call and belong to the caller. A display that cannot be opened
 * is reported on stderr and shows up as a null screen or an absent pointer.
 */
#include "X11RecorderPlatform.h"

#include <cstdio>
#include <vector>

#include "AviRecordingOutput.h"
#include "CompressorServiceAdapter.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/MemoryCompressorSettingsStore.h"
#include "timer/OneShotTimer.h"
#include "x11/X11PointerTracker.h"
#include "x11/X11ScreenCapture.h"

namespace zentrel {

namespace {

// One recording's screen: the display's screen copies under the recorder's interface.
class Screen : public engine::ScreenSource {
public:
    explicit Screen(std::unique_ptr<X11ScreenCapture> capture) : m_capture(std::move(capture)) {}

    int32_t bitsPerPixel() const override { return m_capture->bitsPerPixel(); }
    engine::ScreenBounds virtualScreen() override {
        const DisplayRect r = m_capture->virtualScreen();
        return engine::ScreenBounds{r.left, r.top, r.right, r.bottom};
    }
    uint32_t paletteVersion() override { return m_capture->paletteVersion(); }
    void readPalette(std::span<engine::PaletteEntry> entries) override {
        // Both are blue, green, red, reserved; the scratch keeps the capture's own type.
        m_cells.resize(entries.size());
        // The capture fills as many cells as the caller's span has entries. The scratch is a
        // member so that repeated reads of the same size need no new allocation.
        m_capture->readPalette(m_cells);
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i] = engine::PaletteEntry{m_cells[i].blue, m_cells[i].green, m_cells[i].red, 0};
        }
    }
    bool grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bits,
              int32_t bitCount) override {
        return m_capture->grab(x, y, width, height, bits, bitCount);
    }

private:
    std::unique_ptr<X11ScreenCapture> m_capture;
    std::vector<ColourCell> m_cells;
};

}  // namespace

// The pointer and cursor image. The tracker hands out the same shape object while the cursor
// looks the same, so each thread converts a shape once and keeps it until the next one.
class X11RecorderPlatform::Pointer : public engine::PointerSource {
public:
    Pointer() {
        std::string error;
        m_tracker = X11PointerTracker::open(nullptr, &error);
        // A failed open leaves the object usable: pointerState() then returns a default state and
        // currentCursor() null, so pointer() can still hand out a reference.
        if (!m_tracker) std::fprintf(stderr, "Zentrel: no pointer: %s\n", error.c_str());
    }

    engine::PointerState pointerState() override {
        if (!m_tracker) return {};
        const PointerSnapshot p = m_tracker->pointerState();
        return engine::PointerState{p.x, p.y, p.leftButton, p.rightButton, p.modifiers};
    }

    const engine::CursorImage* currentCursor() override {
        if (!m_tracker) return nullptr;
        // Both variables exist once per thread, not per Pointer object. The returned address is
        // therefore private to the calling thread, and its content is valid only until that
        // thread's next call.
        thread_local std::shared_ptr<const CursorPicture> shape;
        thread_local engine::CursorImage image;
        std::shared_ptr<const CursorPicture> now = m_tracker->currentCursor();
        if (!now) return nullptr;
        // Compares the objects, not the pixels. Holding the shape here keeps it alive, so a later
        // picture cannot appear at the same address and be mistaken for it.
        if (now != shape) {
            // now is empty after the move, so the fields below are read from shape.
            shape = std::move(now);
            image.width = shape->width;
            image.height = shape->height;
            image.hotX = shape->hotX;
            image.hotY = shape->hotY;
            image.serial = shape->serial;
            image.argb = shape->argb;
        }
        return &image;
    }

private:
    std::unique_ptr<X11PointerTracker> m_tracker;
};

class X11RecorderPlatform::Timer : public engine::CaptureTimer {
public:
    void arm(int32_t delayMs, std::function<void()> tick) override {
        m_timer.arm(delayMs, std::move(tick));
    }
    void cancel() override { m_timer.cancel(); }
    int64_t nowMs() override { return OneShotTimer::nowMs(); }

private:
    OneShotTimer m_timer;
};

// Members are initialised in the order the header declares them, not the order written here.
// m_service has to stay declared before m_compressors, which is built on a reference to it and, in
// reverse order, is destroyed first.
X11RecorderPlatform::X11RecorderPlatform()
    : m_pointer(std::make_unique<Pointer>()),
      m_timer(std::make_unique<Timer>()),
      m_service(std::make_unique<compressor::LibavVideoCompressorService>(
          std::make_shared<compressor::MemoryCompressorSettingsStore>())),
      m_compressors(std::make_unique<engine::CompressorServiceAdapter>(*m_service)) {}

// Defined here because the header only forward declares the types held by the unique_ptr members,
// and deleting them needs the full definitions.
X11RecorderPlatform::~X11RecorderPlatform() = default;

// Each call opens a capture of its own; null means there is nothing to record from, and the reason
// has already been printed.
std::unique_ptr<engine::ScreenSource> X11RecorderPlatform::openScreen() {
    std::string error;
    auto capture = X11ScreenCapture::open(nullptr, &error);
    if (!capture) {
        std::fprintf(stderr, "Zentrel: cannot copy the screen: %s\n", error.c_str());
        return nullptr;
    }
    return std::make_unique<Screen>(std::move(capture));
}

engine::PointerSource& X11RecorderPlatform::pointer() {
    return *m_pointer;
}

engine::CaptureTimer& X11RecorderPlatform::timer() {
    return *m_timer;
}

engine::VideoCompressorService* X11RecorderPlatform::compressors() {
    return m_compressors.get();
}

std::unique_ptr<engine::RecordingOutput> X11RecorderPlatform::createOutput(
    const std::string& path) {
    return std::make_unique<engine::AviRecordingOutput>(path);
}

std::unique_ptr<engine::RecordingSound> X11RecorderPlatform::createSound() {
    // The sound track joins the recording with its own part; until then recordings are silent.
    return nullptr;
}

}  // namespace zentrel
