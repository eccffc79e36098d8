#include "engine/FrameGrabber.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/CursorOverlay.h"

namespace zentrel::engine {

namespace {

// Frame offsets from a stored area position that lies anywhere in the 32-bit range; values
// this far out are off the frame either way.
int32_t clampedToInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

FrameGrabber::FrameGrabber(RecorderHost& host, RecorderPlatform& platform,
                           RecorderSettingsAccess& settings, FrameRing& ring,
                           RecordingStatus& status)
    : m_host(host), m_platform(platform), m_settings(settings), m_ring(ring), m_status(status) {}

void FrameGrabber::prepare(Setup setup) {
    auto state = m_state.lock();
    // Every slot starts with the colours read at the start; later grabs bring changes.
    for (int32_t i = 0; i <= FrameRing::SpareIndex; ++i) {
        std::copy(setup.colours.begin(), setup.colours.end(), m_ring.slot(i).colours.begin());
    }
    state->paletteScratch.resize(setup.colours.size());
    const PointerState pointer = m_platform.pointer().pointerState();
    state->prevX = pointer.x;
    state->prevY = pointer.y;
    const CaptureSettings cs = m_settings.captureSettings();
    state->lastIndicatedX = cs.startX;
    state->lastIndicatedY = cs.startY;
    state->writePosition = -1;
    state->grabCount = 0;
    state->paletteVersion = 0;
    state->setup = std::move(setup);
}

void FrameGrabber::release() {
    m_state.lock()->setup.screen.reset();
}

void FrameGrabber::grabOnTick() {
    if (!m_status.timerGrab.load()) return;
    auto state = m_state.lock();
    if (!m_status.timerGrab.load() || m_status.state.load() == RecordingState::Idle) return;
    grab(*state);
}

void FrameGrabber::grabSingleFrame() {
    // Ticks grab nothing while the state reads "recording" for this one frame: the flag and
    // the state change under the grab lock, and ticks test the flag again once they hold it.
    auto state = m_state.lock();
    m_status.timerGrab = false;
    m_status.state = RecordingState::Recording;
    grab(*state);
}

void FrameGrabber::endSingleFrame() {
    RecordingState expected = RecordingState::Recording;
    m_status.state.compare_exchange_strong(expected, RecordingState::Paused);
    m_status.timerGrab = true;
}

void FrameGrabber::grab(State& state) {
    CaptureSettings cs = m_settings.captureSettings();
    const PointerState pointer = m_platform.pointer().pointerState();
    followPan(state, cs, pointer);
    const bool moved = cs.startX != state.lastIndicatedX || cs.startY != state.lastIndicatedY;
    state.lastIndicatedX = cs.startX;
    state.lastIndicatedY = cs.startY;

    AreaIndicator* const indicator = m_indicator.load();
    if (!indicator) {
        if (m_status.state.load() == RecordingState::Recording) grabRecording(state, cs, pointer);
        return;
    }
    // The indicator follows the area and flashes its outline round this grab's copy; whatever
    // way the grab ends, the outline is taken off again.
    IndicatorTick tick;
    tick.area = IndicatorArea{cs.startX, cs.startY, state.setup.width, state.setup.height};
    tick.state = m_status.state.load();
    tick.moved = moved;
    tick.showRect = cs.showRect;
    tick.blinkRect = cs.blinkRect;
    tick.grabCount = state.grabCount;
    tick.bounds = state.setup.bounds;
    indicator->beforeGrab(tick);
    struct AfterGrab {
        AreaIndicator* indicator;
        ~AfterGrab() { indicator->afterGrab(); }
    } afterGrab{indicator};
    if (m_status.state.load() == RecordingState::Recording) grabRecording(state, cs, pointer);
}

void FrameGrabber::grabRecording(State& state, const CaptureSettings& cs,
                                 const PointerState& pointer) {
    // Ring of ten: the tick fills the slot after the last one it filled. A slot the writer has
    // not emptied yet means the writer is behind: the frame is dropped (an empty chunk repeats
    // the previous one) and the same slot is tried again next tick.
    // Always the next slot round the ring, even when the writer has emptied them all: the
    // writer looks for full slots in that same order, so any other choice could reorder frames.
    const int32_t previous = state.writePosition;
    const int32_t position = previous + 1 >= FrameRing::RingSize ? 0 : previous + 1;
    FrameSlot& slot = m_ring.slot(position);
    if (slot.full.load(std::memory_order_acquire)) {
        countDrop();
        return;
    }
    state.writePosition = position;
    // Stamped as the copy begins: the sound track is placed against the first frame's time.
    slot.captureTimeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    refreshColours(state, slot);
    if (!copyScreen(state, cs, slot)) {
        // The display is gone or refused the copy: rather than record black frames, stop
        // and say so. The UI thread learns of it with the next frame notice.
        state.writePosition = position == 0 ? FrameRing::RingSize - 1 : position - 1;
        m_status.grabFailed = true;
        m_host.postTimerMessage(uintptr_t(FrameNotice::FrameReady));
        return;
    }
    const Setup& setup = state.setup;
    const bool overArea = pointer.x >= cs.startX && pointer.x <= int64_t(cs.startX) + setup.width &&
                          pointer.y >= cs.startY && pointer.y <= int64_t(cs.startY) + setup.height;
    if (cs.recordCursor && overArea) drawPointer(state, cs, pointer, slot);
    slot.full.store(true, std::memory_order_release);
    m_host.postTimerMessage(uintptr_t(FrameNotice::FrameReady));
}

void FrameGrabber::followPan(State& state, CaptureSettings& cs, const PointerState& pointer) {
    const Setup& setup = state.setup;
    bool pan = cs.panLocked;
    if (cs.panModifiers != 0 && pointer.modifiers == cs.panModifiers) pan = !pan;
    if (pan) {
        // 64-bit: the stored position may be anywhere in the 32-bit range.
        int64_t x = int64_t(cs.startX) + (int64_t(pointer.x) - state.prevX);
        int64_t y = int64_t(cs.startY) + (int64_t(pointer.y) - state.prevY);
        if (x < setup.bounds.left) {
            x = setup.bounds.left;
        } else if (x + setup.width >= setup.bounds.right) {
            x = int64_t(setup.bounds.right) - setup.width - 1;
        }
        if (y < setup.bounds.top) {
            y = setup.bounds.top;
        } else if (y + setup.height >= setup.bounds.bottom) {
            y = int64_t(setup.bounds.bottom) - setup.height - 1;
        }
        if (x != cs.startX || y != cs.startY) {
            cs.startX = clampedToInt32(x);
            cs.startY = clampedToInt32(y);
            m_settings.storeStartPosition(cs.startX, cs.startY);
            m_host.postAreaMoved();
        }
    }
    state.prevX = pointer.x;
    state.prevY = pointer.y;
}

void FrameGrabber::countDrop() {
    // When twice the drops exceed the frames, the writer cannot catch up and the recording is
    // aborted.
    const int32_t drops = m_status.dropCount.fetch_add(1) + 1;
    int32_t frames = 0;
    if (!m_status.countFrame(&frames)) return;
    if (2 * drops > frames) {
        m_status.frameCount = RecordingStatus::AbortedFrameCount;
        m_host.postStopRequest();
    } else {
        m_status.pendingDropChunks.fetch_add(1);
        m_host.postTimerMessage(uintptr_t(FrameNotice::FrameDropped));
    }
}

void FrameGrabber::refreshColours(State& state, FrameSlot& slot) {
    Setup& setup = state.setup;
    if (setup.bitCount > 8) return;
    const uint32_t screenVersion = setup.screen->paletteVersion();
    if (screenVersion != setup.screenPaletteVersion) {
        setup.screenPaletteVersion = screenVersion;
        setup.screen->readPalette(state.paletteScratch);
        for (size_t i = 0; i < setup.colours.size() && i < state.paletteScratch.size(); ++i) {
            const PaletteEntry& c = state.paletteScratch[i];
            setup.colours[i] = PaletteEntry{c.blue, c.green, c.red, 0};
        }
        ++state.paletteVersion;
    }
    if (slot.paletteVersion != state.paletteVersion) {
        std::copy(setup.colours.begin(), setup.colours.end(), slot.colours.begin());
        slot.paletteVersion = state.paletteVersion;
    }
}

bool FrameGrabber::copyScreen(State& state, const CaptureSettings& cs, FrameSlot& slot) {
    const Setup& setup = state.setup;
    const uint32_t frameBytes = m_ring.frameByteSize();
    const int32_t cursFrame = std::max(cs.cursFrame, 1);
    FrameSlot& spare = m_ring.slot(FrameRing::SpareIndex);
    if (state.grabCount % cursFrame != 0) {
        std::memcpy(slot.bits.data(), spare.bits.data(), frameBytes);
    } else {
        // The copy itself blacks out whatever part of the rectangle lies off the screen.
        if (!setup.screen->grab(cs.startX, cs.startY, setup.width, setup.height, slot.bits.data(),
                                setup.bitCount)) {
            return false;
        }
        if (cursFrame > 1) std::memcpy(spare.bits.data(), slot.bits.data(), frameBytes);
    }
    ++state.grabCount;
    return true;
}

void FrameGrabber::drawPointer(const State& state, const CaptureSettings& cs,
                               const PointerState& pointer, FrameSlot& slot) {
    const Setup& setup = state.setup;
    // The tracker's images are shared and immutable: holding one copies no pixels.
    const std::shared_ptr<const CursorImage> shown = m_platform.pointer().currentCursor();
    const CursorImage* cursor = shown.get();
    if (cursor && setup.customCursors) {
        if (const CursorImage* custom = setup.customCursors->replacement(cursor->name)) {
            cursor = custom;
        }
    }
    if (!cursor) return;
    FrameView view{slot.bits.data(), setup.width,    setup.height,
                   setup.bitCount,   setup.rowBytes, slot.colours};
    CursorOverlay::drawCursor(view, *cursor,
                              clampedToInt32(int64_t(pointer.x) - cursor->hotX - cs.startX),
                              clampedToInt32(int64_t(pointer.y) - cursor->hotY - cs.startY));
    if (!cs.addStarburst || cs.starSize == 0) return;
    uint32_t colour = 0;
    if (pointer.leftButton) {
        colour = cs.lClickColor;
    } else if (pointer.rightButton) {
        colour = cs.rClickColor;
    } else {
        return;
    }
    CursorOverlay::drawStarburst(view, clampedToInt32(int64_t(pointer.x) - cs.startX),
                                 clampedToInt32(int64_t(pointer.y) - cs.startY), cs.starSize,
                                 colour);
}

}  // namespace zentrel::engine
