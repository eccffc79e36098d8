#pragma once

// Draws known content on a private X display: the root window's background as a pattern of
// pixel values, and writable colour cells on palette screens.

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zentrel::engine::test {

class XScene {
public:
    explicit XScene(const std::string& display);
    ~XScene();

    bool ok() const { return m_connection != nullptr; }
    int depth() const { return m_depth; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Makes every root pixel pixelAt(x, y) (a 0x00RRGGBB value on TrueColor, an index on
    // palette screens) and waits until the server has done it.
    void paintRoot(const std::function<uint32_t(int, int)>& pixelAt);

    // Palette screens: `count` writable cells of the default colormap; empty when refused.
    std::vector<uint32_t> allocateCells(int count);
    // Palette screens: sets cell `pixel` to the colour (8 bits per channel).
    void storeColour(uint32_t pixel, uint8_t red, uint8_t green, uint8_t blue);

private:
    void sync();
    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    int m_depth = 0;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace zentrel::engine::test
