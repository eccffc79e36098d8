#include "engine/LinuxRecorderPlatform.h"

#include <array>
#include <mutex>
#include <thread>

#include "engine/AviRecordingOutput.h"
#include "engine/OneShotCaptureTimer.h"
#include "x11/X11PointerTracker.h"
#include "x11/X11ScreenCapture.h"

namespace zentrel::engine {

namespace {

// The display's screen copies as the recorder's screen source.
class X11Screen : public ScreenSource {
public:
    explicit X11Screen(std::unique_ptr<X11ScreenCapture> capture) : m_capture(std::move(capture)) {}

    int32_t bitsPerPixel() const override { return m_capture->bitsPerPixel(); }
    Rect virtualScreen() override {
        const Rect r = m_capture->virtualScreen();
        return Rect{r.left, r.top, r.right, r.bottom};
    }
    uint32_t paletteVersion() override { return m_capture->paletteVersion(); }
    void readPalette(std::span<PaletteEntry> entries) override {
        static_assert(sizeof(PaletteEntry) == sizeof(PaletteEntry));
        // Both are blue, green, red, reserved bytes.
        m_capture->readPalette(std::span<PaletteEntry>(
            reinterpret_cast<PaletteEntry*>(entries.data()), entries.size()));
    }
    bool grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bits,
              int32_t bitCount) override {
        return m_capture->grab(x, y, width, height, bits, bitCount);
    }

private:
    std::unique_ptr<X11ScreenCapture> m_capture;
};

}  // namespace

// The tracker's cursor images are immutable and cached; the recorder's image form is kept per
// calling thread (capture thread, UI thread) and converted only when the shape changes.
class LinuxRecorderPlatform::Pointer : public PointerSource {
public:
    explicit Pointer(PointerTracker& tracker) : m_tracker(tracker) {}

    PointerState pointerState() override {
        const PointerSnapshot s = m_tracker.pointerState();
        return PointerState{s.x, s.y, s.leftButton, s.rightButton, s.modifiers};
    }

    const CursorImage* currentCursor() override {
        std::shared_ptr<const CursorPicture> shape = m_tracker.currentCursor();
        if (!shape) return nullptr;
        const std::thread::id me = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(m_mutex);
        Converted* mine = nullptr;
        for (Converted& c : m_slots) {
            if (c.thread == me) mine = &c;
        }
        if (!mine) {
            mine = &m_slots[m_nextSlot];
            m_nextSlot = (m_nextSlot + 1) % m_slots.size();
            mine->thread = me;
            mine->shape.reset();
        }
        if (mine->shape != shape) {
            mine->shape = shape;
            mine->image.width = shape->width;
            mine->image.height = shape->height;
            mine->image.hotX = shape->hotX;
            mine->image.hotY = shape->hotY;
            mine->image.serial = shape->serial;
            mine->image.name = shape->name;
            mine->image.argb = shape->argb;
        }
        return &mine->image;
    }

private:
    // One converted image per asking thread: the capture thread and the UI thread (for a
    // single frame) are the only ones, and each image stays valid until its thread asks again.
    struct Converted {
        std::thread::id thread;
        std::shared_ptr<const CursorPicture> shape;
        CursorImage image;
    };

    PointerTracker& m_tracker;
    std::mutex m_mutex;
    std::array<Converted, 2> m_slots;
    size_t m_nextSlot = 0;
};

LinuxRecorderPlatform::LinuxRecorderPlatform(std::string displayName,
                                             compressor::VideoCompressorService* compressors,
                                             OutputFactory outputs, SoundFactory sound)
    : m_display(std::move(displayName)),
      m_timer(std::make_unique<OneShotCaptureTimer>()),
      m_compressors(compressors),
      m_outputs(std::move(outputs)),
      m_sound(std::move(sound)) {
    m_tracker = X11PointerTracker::open(m_display.c_str(), &m_error);
    if (m_tracker) m_pointer = std::make_unique<Pointer>(*m_tracker);
}

LinuxRecorderPlatform::~LinuxRecorderPlatform() = default;

std::unique_ptr<ScreenSource> LinuxRecorderPlatform::openScreen() {
    if (!m_tracker) return nullptr;
    std::string error;
    auto capture = X11ScreenCapture::open(m_display.c_str(), &error);
    if (!capture) {
        m_error = error;
        return nullptr;
    }
    return std::make_unique<X11Screen>(std::move(capture));
}

PointerSource& LinuxRecorderPlatform::pointer() {
    // Without a display there is no pointer either; StartRecording fails at openScreen before
    // it asks, so this fallback only serves callers that ask anyway.
    static class NoPointer : public PointerSource {
        PointerState pointerState() override { return {}; }
        const CursorImage* currentCursor() override { return nullptr; }
    } none;
    if (!m_pointer) return none;
    return *m_pointer;
}

CaptureTimer& LinuxRecorderPlatform::timer() {
    return *m_timer;
}

compressor::VideoCompressorService* LinuxRecorderPlatform::compressors() {
    return m_compressors;
}

std::unique_ptr<RecordingOutput> LinuxRecorderPlatform::createOutput(const std::string& path) {
    if (m_outputs) return m_outputs(path);
    return std::make_unique<AviRecordingOutput>(path);
}

std::unique_ptr<RecordingSound> LinuxRecorderPlatform::createSound() {
    return m_sound ? m_sound() : nullptr;
}

}  // namespace zentrel::engine
