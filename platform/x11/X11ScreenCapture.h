#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "capture/ScreenCapture.h"
#include "x11/XcbReply.h"

struct xcb_connection_t;

namespace zentrel {

class X11SharedImage;

// Screen copies from an X display through MIT-SHM: the server writes the (clipped) rectangle
// into a shared segment, which is then flipped into the caller's bottom-up DIB. The segment is
// sized once per rectangle size, so the steady state allocates no frame memory. Where the
// display offers no shared memory (a remote display) it falls back to plain image requests,
// which are slower but still correct.
//
// The object owns its own display connection, so the capture thread never waits behind the
// UI's requests.
class X11ScreenCapture final : public ScreenCapture {
public:
    // UI thread: connects to `displayName` (nullptr or empty: $DISPLAY). nullptr and a reason in
    // `error` when the display cannot be opened or its root format is not one we can copy.
    static std::unique_ptr<X11ScreenCapture> open(const char* displayName, std::string* error);

    ~X11ScreenCapture() override;
    X11ScreenCapture(const X11ScreenCapture&) = delete;
    X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

    int32_t bitsPerPixel() const override { return m_bitsPerPixel; }
    bool hasPalette() const override { return m_hasPalette; }
    Rect virtualScreen() override;
    uint32_t paletteVersion() override;
    void readPalette(std::span<PaletteEntry> entries) override;
    bool grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bits,
              int32_t bitCount) override;

    // Any thread: root depth (8, 15, 16, 24 or 32) and whether the copies use shared memory.
    int32_t depth() const { return m_depth; }
    bool usesSharedMemory() const { return m_sharedMemory; }

private:
    X11ScreenCapture() = default;
    bool init(const char* displayName, std::string* error);
    void pollEventsLocked();
    void readBoundsLocked();
    bool readColoursLocked();
    bool fetchLocked(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t** data,
                     uint32_t* stride);
    void convertRows(const uint8_t* src, uint32_t srcStride, int32_t cols, int32_t rows,
                     uint8_t* dst, int64_t dstStep, int32_t bitCount) const;

    mutable std::mutex m_mutex;
    xcb_connection_t* m_conn = nullptr;
    uint32_t m_root = 0;
    uint32_t m_defaultColormap = 0;
    uint32_t m_colormap = 0;  // the installed colormap seen last
    int32_t m_depth = 0;
    int32_t m_bitsPerPixel = 0;  // of the server's image format
    int32_t m_scanlinePadBits = 32;
    bool m_rgb565 = false;  // a 16-bit screen with 6 green bits, stored as 5:5:5 in frames
    bool m_hasPalette = false;
    // Written by a grab that finds sharing impossible, read by usesSharedMemory() anywhere.
    std::atomic<bool> m_sharedMemory{false};
    bool m_randr = false;
    bool m_randrMonitors = false;  // RandR 1.5: monitors in one request
    uint8_t m_randrEventBase = 0;
    int32_t m_rootWidth = 0;
    int32_t m_rootHeight = 0;
    bool m_boundsStale = true;
    Rect m_bounds;
    std::vector<PaletteEntry> m_colours;  // cells of the latest read
    std::vector<uint32_t> m_pixels;       // 0 .. cells - 1, the request's pixel list
    bool m_coloursRead = false;
    uint32_t m_paletteVersion = 0;
    std::unique_ptr<X11SharedImage> m_image;  // the shared segment, sized per rectangle
    // Without shared memory: the latest image reply, converted straight from where it came in.
    XcbReply<void> m_fallbackReply;
};

}  // namespace zentrel
