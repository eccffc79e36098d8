#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ChildProcess.h"

typedef struct _XDisplay Display;

namespace zentrel::testing {

// A private X server for one test: Xvfb on a display number it picks itself (-displayfd, so
// parallel tests never collide), optionally with openbox as window manager and the moving test
// scene, plus a connection of the rig's own to draw and to fake input through XTest. Every
// process it starts is stopped by its id when the object goes.
class TestDisplay {
public:
    struct Options {
        int32_t width = 640;
        int32_t height = 480;
        int32_t depth = 24;  // 24 (TrueColor, 32 bits per pixel), 16 or 8 (PseudoColor)
        bool windowManager = false;
        bool sharedMemory = true;  // false: the server offers no MIT-SHM, as a remote one
    };

    TestDisplay() = default;
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    // Starts the server (and the window manager) and connects; false with a reason otherwise.
    bool start(const Options& options, std::string* error);
    void stop();

    const std::string& name() const { return m_name; }  // ":N", for DISPLAY or xcb_connect
    Display* display() const { return m_display; }
    const Options& options() const { return m_options; }
    pid_t serverPid() const { return m_server.pid(); }
    pid_t windowManagerPid() const { return m_windowManager.pid(); }

    // Child options with DISPLAY pointing here and no caller's display or sound server leaking in.
    ChildProcess::Options childOptions() const;

    // Starts the moving test scene in a window at (x, y, width, height); returns when its first
    // frame is on the screen. False with a reason otherwise.
    bool startScene(int32_t x, int32_t y, int32_t width, int32_t height, std::string* error);
    void stopScene() { m_scene.stop(); }
    pid_t scenePid() const { return m_scene.pid(); }

    // Shows the known test pattern (TestPattern.h) in an override-redirect window covering
    // (x, y, width, height), on top of everything; returns the window. At depth 8 the pattern is
    // drawn as colour cell indexes.
    unsigned long showPattern(int32_t x, int32_t y, int32_t width, int32_t height);

    // Gives `window` a two-colour cursor of width x height with its hot spot at (hotX, hotY) and
    // the XFixes name `name`: foreground pixels opaque red, background opaque blue.
    // With `visible` false every pixel is transparent, as programs hide the pointer.
    void setWindowCursor(unsigned long window, int32_t width, int32_t height, int32_t hotX,
                         int32_t hotY, const std::string& name, bool visible = true);
    // Whether the test cursor's pixel (x, y) is foreground (else background or transparent).
    static bool cursorForeground(int32_t x, int32_t y) { return (x + y) % 3 == 0; }
    static bool cursorMasked(int32_t x, int32_t y) { return x != 0 || y != 0; }

    void destroyWindow(unsigned long window);
    // Whether a top-level window carries the CARDINAL property `atomName` holding `value`: how
    // the program under test shows which state a window of its own is in.
    bool topLevelHasCardinal(const char* atomName, unsigned long value) const;

    // The pixel values of the screen's black and white.
    unsigned long blackPixel() const;
    unsigned long whitePixel() const;

    // Input through XTest, each waited for by the server before returning.
    void warpPointer(int32_t x, int32_t y);
    void pressButton(unsigned button);
    void releaseButton(unsigned button);
    void pressKey(const char* keysymName);
    void releaseKey(const char* keysymName);

    // Depth 8: a writable colour cell of the default colormap, and a change of its colour.
    unsigned long allocateColourCell();
    void storeColour(unsigned long cell, uint8_t red, uint8_t green, uint8_t blue);
    // Depth 8: installs a private colormap whose cell i is grey (255 - i); returns it.
    unsigned long installGreyColormap();

    // Runs an X client (xrandr, xdotool, ...) against this display to its end; its exit code.
    int runClient(const std::vector<std::string>& argv);

    // Waits (up to `timeout`) until `condition` holds, checking every few milliseconds.
    template <typename Condition>
    static bool waitFor(Condition condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            sleepMs(10);
        }
        return true;
    }

private:
    static void sleepMs(int ms);
    bool startWindowManager(std::string* error);

    Options m_options;
    std::string m_name;
    ChildProcess m_server;
    ChildProcess m_windowManager;
    ChildProcess m_scene;
    Display* m_display = nullptr;
};

// Where the test scene program was built.
std::string testScenePath();

}  // namespace zentrel::testing
