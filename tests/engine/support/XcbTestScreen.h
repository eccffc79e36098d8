#pragma once

// Screen and pointer of an X display for the engine's integration tests and benchmarks: MIT-SHM
// copies into a shared segment, converted into the caller's bottom-up DIB; pointer and XFixes
// cursor image. Each object has its own connection.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <mutex>
#include <string>
#include <vector>

#include "PointerSource.h"
#include "ScreenSource.h"

namespace zentrel::engine::test {

class XcbTestScreen : public ScreenSource {
public:
    explicit XcbTestScreen(const std::string& display);
    ~XcbTestScreen() override;

    bool ok() const { return m_connection && m_root != 0; }
    int32_t bitsPerPixel() const override { return m_depth == 24 ? 32 : m_depth; }
    ScreenBounds virtualScreen() override;
    uint32_t paletteVersion() override;
    void readPalette(std::span<PaletteEntry> entries) override;
    bool grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bits,
              int32_t bitCount) override;

private:
    bool ensureSegment(size_t bytes);
    std::vector<PaletteEntry> queryColours();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_colormap_t m_colormap = 0;
    int32_t m_depth = 0;
    int32_t m_screenWidth = 0;
    int32_t m_screenHeight = 0;
    xcb_shm_seg_t m_segment = 0;
    int m_shmId = -1;
    uint8_t* m_shm = nullptr;
    size_t m_shmBytes = 0;
    std::vector<PaletteEntry> m_colours;
    uint32_t m_version = 1;
};

class XcbTestPointer : public PointerSource {
public:
    explicit XcbTestPointer(const std::string& display);
    ~XcbTestPointer() override;

    PointerState pointerState() override;
    const CursorImage* currentCursor() override;

private:
    std::mutex m_mutex;  // the capture thread and the UI thread both ask
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    CursorImage m_cursor;
};

}  // namespace zentrel::engine::test
