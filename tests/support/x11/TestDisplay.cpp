/*
 * Brings up a private X server for a test and then draws, sets cursors and colours, and fakes
 * input over one Xlib connection. start() has to succeed before anything else is used: it sets the
 * display name that goes into each client's environment and the connection that the drawing and
 * input calls share. Servers and scenes signal readiness by writing a line to a pipe, while
 * openbox is probed through the X connection. Requests that change the display end in XSync, so a
 * test can look at the result as soon as the call returns. stop() undoes it all, clients before
 * server.
 */
#include "TestDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <thread>

#include "TestPattern.h"

namespace zentrel::testing {

namespace {

// Xvfb at depth 24 stores 32 bits per pixel; at 16 and 8, 16 and 8.
int bytesPerPixelOfDepth(int depth) {
    // Gives 4 for depth 24, 2 for 16 and 1 for 8; showPattern() sizes its image and picks its
    // pixel format by this.
    return depth > 16 ? 4 : depth > 8 ? 2 : 1;
}

// Carries a child's one-line readiness report. Both ends are close-on-exec, so a child gets the
// write end only through passFd, and the destructor closes whatever is still open on every return
// path.
struct Pipe {
    int readFd = -1;
    int writeFd = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            readFd = fds[0];
            writeFd = fds[1];
        }
    }
    // Called once the child has its own copy. While ours stays open, a child that dies early would
    // cause no end of file, and readLine() would sit out its full timeout. Resetting to -1 keeps
    // the destructor from closing the descriptor twice.
    void closeWrite() {
        if (writeFd >= 0) close(writeFd);
        writeFd = -1;
    }
    ~Pipe() {
        if (readFd >= 0) close(readFd);
        closeWrite();
    }
};

}  // namespace

std::string testScenePath() {
    return ZENTREL_TEST_SCENE_PATH;
}

TestDisplay::~TestDisplay() {
    stop();
}

void TestDisplay::sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Uses m_name, so the result points at this display only between the server's report in start()
// and the next stop().
ChildProcess::Options TestDisplay::childOptions() const {
    ChildProcess::Options options;
    options.environment["DISPLAY"] = m_name;
    options.environment["WAYLAND_DISPLAY"] = "";
    options.environment["XAUTHORITY"] = "";
    options.environment["PULSE_SERVER"] = "";
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = "";
    return options;
}

bool TestDisplay::start(const Options& options, std::string* error) {
    // Makes a second start() on the same object begin afresh, with the earlier server and its
    // clients gone.
    stop();
    m_options = options;
    Pipe ready;
    ChildProcess::Options serverOptions;
    serverOptions.passFd = ready.writeFd;
    const std::string screen = std::to_string(options.width) + "x" +
                               std::to_string(options.height) + "x" + std::to_string(options.depth);
    // -noreset: without it the server resets when its last client leaves, and colormaps,
    // monitors and atoms a test set up are gone.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                     screen, "-nolisten",  "tcp", "-noreset"};
    if (!options.sharedMemory) argv.insert(argv.end(), {"-extension", "MIT-SHM"});
    if (!m_server.start(argv, serverOptions, error)) {
        return false;
    }
    ready.closeWrite();
    // The line is the bare number, so "5" becomes the name ":5". An empty result covers both a
    // timeout and a server that exited without reporting.
    const std::string number = readLine(ready.readFd, std::chrono::seconds(20));
    if (number.empty()) {
        if (error) *error = "Xvfb did not report its display number";
        stop();
        return false;
    }
    m_name = ":" + number;
    m_display = XOpenDisplay(m_name.c_str());
    if (!m_display) {
        if (error) *error = "cannot connect to " + m_name;
        stop();
        return false;
    }
    if (options.windowManager && !startWindowManager(error)) {
        stop();
        return false;
    }
    return true;
}

bool TestDisplay::startWindowManager(std::string* error) {
    if (!m_windowManager.start({"openbox", "--sm-disable"}, childOptions(), error)) return false;
    // A window manager is in charge once it has put up its check window.
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    // A missing property, or one of another type, comes back as Success with a count of 0, so the
    // count must be checked as well as the return code.
    const bool up = waitFor([&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int rc = XGetWindowProperty(m_display, DefaultRootWindow(m_display), check, 0, 1,
                                          False, XA_WINDOW, &type, &format, &count, &after, &data);
        if (data) XFree(data);
        return rc == Success && count == 1;
    });
    if (!up) {
        if (error) *error = "openbox did not start";
        return false;
    }
    // The check window comes up before openbox handles map requests, and a window mapped in
    // its first moments can stay unmapped for good. A probe window that gets mapped shows
    // openbox is ready; one that does not is replaced by another.
    bool managed = false;
    // Twenty probes of up to 500 ms each bound the wait at about ten seconds.
    for (int attempt = 0; attempt < 20 && !managed; ++attempt) {
        const Window probe =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(m_display, probe);
        XSync(m_display, False);
        managed = waitFor(
            [&] {
                // IsViewable demands that the ancestors are mapped too, so a probe placed inside a
                // window manager's frame counts only once that frame is up.
                XWindowAttributes attributes{};
                return XGetWindowAttributes(m_display, probe, &attributes) &&
                       attributes.map_state == IsViewable;
            },
            std::chrono::milliseconds(500));
        XDestroyWindow(m_display, probe);
        XSync(m_display, False);
    }
    if (!managed && error) *error = "openbox does not map windows";
    return managed;
}

// The order matters: the scene and openbox are clients of the server, and our own connection must
// close while the server still answers, because Xlib ends the whole process when a connection
// breaks. Repeated calls are harmless, as the pointer and name are reset.
void TestDisplay::stop() {
    m_scene.stop();
    m_windowManager.stop();
    if (m_display) XCloseDisplay(m_display);
    m_display = nullptr;
    m_server.stop();
    m_name.clear();
}

bool TestDisplay::startScene(int32_t x, int32_t y, int32_t width, int32_t height,
                             std::string* error) {
    Pipe ready;
    ChildProcess::Options options = childOptions();
    options.passFd = ready.writeFd;
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
    if (!m_scene.start({testScenePath(), "--geometry", geometry, "--ready-fd", "3"}, options,
                       error)) {
        return false;
    }
    ready.closeWrite();
    // Anything but the exact word counts as failure, including the empty string from a timeout or
    // from a scene that exited early.
    if (readLine(ready.readFd, std::chrono::seconds(20)) != "ready") {
        if (error) *error = "the test scene did not come up";
        m_scene.stop();
        return false;
    }
    return true;
}

// Maps the window first and paints it once, directly from a client-side image. Nothing repaints it
// later, so parts that get covered and uncovered are not restored.
unsigned long TestDisplay::showPattern(int32_t x, int32_t y, int32_t width, int32_t height) {
    Display* d = m_display;
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from intercepting the map request, so the window is viewable after
    // the XSync below and the drawing is not lost.
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    const Window window = XCreateWindow(
        d, RootWindow(d, screen), x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, window);
    XSync(d, False);

    const int bytes = bytesPerPixelOfDepth(DefaultDepth(d, screen));
    // Allocated with malloc because XDestroyImage releases it with the C allocator. The size
    // assumes rows without padding, which holds because the image's row pad equals its pixel size:
    // 3 pixels at depth 16 take 6 bytes, where a 32-bit pad would make it 8.
    char* data = static_cast<char*>(std::malloc(size_t(width) * size_t(height) * size_t(bytes)));
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)),
                                 ZPixmap, 0, data, unsigned(width), unsigned(height), bytes * 8, 0);
    for (int32_t j = 0; j < height; ++j) {
        for (int32_t i = 0; i < width; ++i) {
            // The pattern follows screen positions, not window ones: with the window at (10, 20),
            // image pixel (0, 0) gets the value for (10, 20).
            const int32_t sx = x + i, sy = y + j;
            unsigned long pixel = 0;
            if (bytes == 1) {
                pixel = patternIndex(sx, sy);
            } else if (bytes == 2) {
                const uint32_t rgb = patternRgb(sx, sy);
                // Packs 8-bit channels into 5-6-5 by dropping low bits: 0x824e2a gives 0x8000 |
                // 0x0260 | 0x0005 = 0x8265.
                pixel = (rgb >> 8 & 0xf800) | (rgb >> 5 & 0x07e0) | (rgb >> 3 & 0x001f);
            } else {
                pixel = patternRgb(sx, sy);
            }
            XPutPixel(image, i, j, pixel);
        }
    }
    GC gc = XCreateGC(d, window, 0, nullptr);
    XPutImage(d, window, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(d, gc);
    XDestroyImage(image);  // frees `data` too
    XSync(d, False);
    return window;
}

void TestDisplay::setWindowCursor(unsigned long window, int32_t width, int32_t height, int32_t hotX,
                                  int32_t hotY, const std::string& name, bool visible) {
    Display* d = m_display;
    const Window root = DefaultRootWindow(d);
    // X bitmap data pads each row to whole bytes and puts the leftmost pixel in the lowest bit. At
    // width 10 a row takes 2 bytes, and pixel (9, 0) is bit 1 of byte 1.
    const int rowBytes = (width + 7) / 8;
    std::vector<char> source(size_t(rowBytes * height)), mask(size_t(rowBytes * height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = size_t(y * rowBytes + x / 8);
            if (cursorForeground(x, y)) source[at] = char(source[at] | (1 << (x % 8)));
            // A pixel left out of the mask is transparent whatever its source bit says. With
            // `visible` false the mask stays all zero, which hides the cursor while its size, hot
            // spot and name remain.
            if (visible && cursorMasked(x, y)) mask[at] = char(mask[at] | (1 << (x % 8)));
        }
    }
    Pixmap sourceMap =
        XCreateBitmapFromData(d, root, source.data(), unsigned(width), unsigned(height));
    Pixmap maskMap = XCreateBitmapFromData(d, root, mask.data(), unsigned(width), unsigned(height));
    XColor red{}, blue{};
    red.red = 0xffff;
    blue.blue = 0xffff;
    red.flags = blue.flags = DoRed | DoGreen | DoBlue;
    const Cursor cursor =
        XCreatePixmapCursor(d, sourceMap, maskMap, &red, &blue, unsigned(hotX), unsigned(hotY));
    XFreePixmap(d, sourceMap);
    XFreePixmap(d, maskMap);
    if (!name.empty()) {
        xcb_connection_t* conn = XGetXCBConnection(d);
        // XFixes expects a client to negotiate the version before its other requests. The reply
        // itself is not needed, only freed.
        free(xcb_xfixes_query_version_reply(conn, xcb_xfixes_query_version(conn, 4, 0), nullptr));
        // Has the server create the cursor before the naming request, sent through XCB, refers to
        // it.
        XSync(d, False);
        xcb_xfixes_set_cursor_name(conn, uint32_t(cursor), uint16_t(name.size()), name.c_str());
        xcb_flush(conn);
    }
    XDefineCursor(d, window, cursor);
    // Drops only our id; the server keeps the cursor for as long as the window uses it.
    XFreeCursor(d, cursor);
    XSync(d, False);
}

// Looks at direct children of the root only, so a window that a window manager has put inside a
// frame is not examined itself.
bool TestDisplay::topLevelHasCardinal(const char* atomName, unsigned long value) const {
    Display* d = m_display;
    const Atom atom = XInternAtom(d, atomName, False);
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    bool found = false;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return false;
    for (unsigned int i = 0; i < n && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], atom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == 0 &&
            data) {
            // Xlib returns 32-bit property items as unsigned long, even where that is 64 bits
            // wide, hence the cast.
            found = count == 1 && *reinterpret_cast<unsigned long*>(data) == value;
            XFree(data);
        }
    }
    if (children) XFree(children);
    return found;
}

void TestDisplay::destroyWindow(unsigned long window) {
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
}

unsigned long TestDisplay::blackPixel() const {
    return BlackPixel(m_display, DefaultScreen(m_display));
}

unsigned long TestDisplay::whitePixel() const {
    return WhitePixel(m_display, DefaultScreen(m_display));
}

void TestDisplay::warpPointer(int32_t x, int32_t y) {
    // The position is absolute on the screen. The last argument is a delay in milliseconds, and
    // CurrentTime is 0, so the event happens at once.
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
    XSync(m_display, False);
}

// The button stays down until releaseButton() is called with the same number, which lets a test
// drag with warpPointer() in between.
void TestDisplay::pressButton(unsigned button) {
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    XSync(m_display, False);
}

void TestDisplay::releaseButton(unsigned button) {
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    XSync(m_display, False);
}

// Turns the name into a keysym and then into the physical key that carries it. No modifier is
// added: a shifted character needs its own pressKey("Shift_L") first.
void TestDisplay::pressKey(const char* keysymName) {
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, XStringToKeysym(keysymName)), True,
                      CurrentTime);
    XSync(m_display, False);
}

void TestDisplay::releaseKey(const char* keysymName) {
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, XStringToKeysym(keysymName)), False,
                      CurrentTime);
    XSync(m_display, False);
}

// Returns ~0ul when no cell is free. Cells from here are the ones storeColour() may change, since
// the server refuses writes to cells not allocated as writable.
unsigned long TestDisplay::allocateColourCell() {
    unsigned long planes = 0, pixel = 0;
    if (!XAllocColorCells(m_display, DefaultColormap(m_display, DefaultScreen(m_display)), False,
                          &planes, 0, &pixel, 1)) {
        return ~0ul;
    }
    return pixel;
}

void TestDisplay::storeColour(unsigned long cell, uint8_t red, uint8_t green, uint8_t blue) {
    XColor colour{};
    colour.pixel = cell;
    // Multiplying by 257 spreads 8 bits over 16 exactly: 255 becomes 65535 and 0x80 becomes
    // 0x8080.
    colour.red = uint16_t(red * 257);
    colour.green = uint16_t(green * 257);
    colour.blue = uint16_t(blue * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    XStoreColor(m_display, DefaultColormap(m_display, DefaultScreen(m_display)), &colour);
    XSync(m_display, False);
}

unsigned long TestDisplay::installGreyColormap() {
    const int screen = DefaultScreen(m_display);
    // AllocAll makes every cell writable from the start, so the 256 stores below need no
    // allocation. It requires a visual with changeable cells, as at depth 8.
    const Colormap map = XCreateColormap(m_display, RootWindow(m_display, screen),
                                         DefaultVisual(m_display, screen), AllocAll);
    std::vector<XColor> cells(256);
    for (int i = 0; i < 256; ++i) {
        cells[size_t(i)].pixel = unsigned(i);
        // Reverses the ramp, so cell 0 is white, cell 10 is grey 245 and cell 255 is black.
        cells[size_t(i)].red = cells[size_t(i)].green = cells[size_t(i)].blue =
            uint16_t((255 - i) * 257);
        cells[size_t(i)].flags = DoRed | DoGreen | DoBlue;
    }
    XStoreColors(m_display, map, cells.data(), 256);
    XInstallColormap(m_display, map);
    XSync(m_display, False);
    return map;
}

int TestDisplay::runClient(const std::vector<std::string>& argv) {
    // Inherits run()'s default limit of 30 seconds, and its -1 for a client that could not start,
    // was killed or overran.
    return ChildProcess::run(argv, childOptions());
}

}  // namespace zentrel::testing
