// zentrel-test-scene: a window with a fixed picture (colour bars, a grid) and a block that moves
// a few pixels every frame, so recordings have known content and visible motion. Runs on
// $DISPLAY until it is killed.
//
//   zentrel-test-scene [--geometry WxH+X+Y] [--fps N] [--ready-fd FD]
//
// With --ready-fd it writes "ready\n" to that descriptor once its first frame is on the screen.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The handler does nothing but set this flag, as little else is allowed in a signal handler. The
// frame loop tests it once per frame, so the scene leaves after the current frame's sleep and
// frees its X resources in main().
volatile std::sig_atomic_t g_quit = 0;
void onSignal(int) {
    g_quit = 1;
}

struct Geometry {
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
};

// Takes 16-bit channels and returns the pixel value to draw with. On a palette screen this takes a
// shared cell, and when none can be had the result is pixel 0, so the scene still runs with wrong
// colours.
unsigned long colour(Display* d, unsigned short r, unsigned short g, unsigned short b) {
    XColor c{};
    c.red = r;
    c.green = g;
    c.blue = b;
    c.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c)) return 0;
    return c.pixel;
}

// Exit code 2 marks bad arguments, as opposed to 1 for a display that cannot be opened.
int usage() {
    std::fprintf(stderr,
                 "usage: zentrel-test-scene [--geometry WxH+X+Y] [--fps N] [--ready-fd FD]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Geometry geometry;
    bool geometryGiven = false;
    double fps = 30;
    int readyFd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails the i + 1 test in each branch and ends in
        // usage().
        if (arg == "--geometry" && i + 1 < argc) {
            int x = 0, y = 0;
            unsigned w = 0, h = 0;
            const int mask = XParseGeometry(argv[++i], &x, &y, &w, &h);
            // Both sizes must be given and non-zero, since X refuses empty windows. The offsets
            // may be left out and then stay 0.
            if (!(mask & WidthValue) || !(mask & HeightValue) || w == 0 || h == 0) return usage();
            geometry = {x, y, w, h};
            geometryGiven = true;
        } else if (arg == "--fps" && i + 1 < argc) {
            fps = std::atof(argv[++i]);
            // Written as a negated range so that NaN is refused as well; text that is no number
            // reads as 0 and is refused too.
            if (!(fps > 0 && fps <= 1000)) return usage();
        } else if (arg == "--ready-fd" && i + 1 < argc) {
            readyFd = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "zentrel-test-scene: cannot open the display\n");
        return 1;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const int screen = DefaultScreen(d);
    if (!geometryGiven) {
        geometry = {0, 0, unsigned(DisplayWidth(d, screen)), unsigned(DisplayHeight(d, screen))};
    }
    const unsigned long black = BlackPixel(d, screen);
    const Window window = XCreateSimpleWindow(d, RootWindow(d, screen), geometry.x, geometry.y,
                                              geometry.width, geometry.height, 0, black, black);
    XStoreName(d, window, "zentrel-test-scene");
    XSizeHints hints{};
    // Marks position and size as chosen by the user, which asks a window manager to keep them
    // rather than place the window itself.
    hints.flags = USPosition | USSize;
    hints.x = geometry.x;
    hints.y = geometry.y;
    hints.width = int(geometry.width);
    hints.height = int(geometry.height);
    XSetWMNormalHints(d, window, &hints);
    // StructureNotifyMask brings the MapNotify that the readiness report waits for. Expose events
    // need no handling, because each frame repaints the whole window.
    XSelectInput(d, window, ExposureMask | StructureNotifyMask);
    XMapRaised(d, window);

    const unsigned long bars[8] = {colour(d, 0xffff, 0xffff, 0xffff), colour(d, 0xffff, 0xffff, 0),
                                   colour(d, 0, 0xffff, 0xffff),      colour(d, 0, 0xffff, 0),
                                   colour(d, 0xffff, 0, 0xffff),      colour(d, 0xffff, 0, 0),
                                   colour(d, 0, 0, 0xffff),           colour(d, 0, 0, 0)};
    const unsigned long grid = colour(d, 0x8000, 0x8000, 0x8000);
    const unsigned long block = colour(d, 0xffff, 0x8000, 0);
    GC gc = XCreateGC(d, window, 0, nullptr);
    // Drawn off screen and copied in one go, so no frame ever shows a half-drawn picture.
    const Pixmap back = XCreatePixmap(d, window, geometry.width, geometry.height,
                                      unsigned(DefaultDepth(d, screen)));

    const int w = int(geometry.width), h = int(geometry.height);
    // A sixth of the shorter edge, but at least 8 pixels: 80 in a 640x480 window.
    const int side = std::max(8, std::min(w, h) / 6);
    bool mapped = false;
    const auto period = std::chrono::duration<double>(1.0 / fps);
    auto next = std::chrono::steady_clock::now();
    for (long frame = 0; !g_quit; ++frame) {
        // Empties the queue without blocking. This also discards the events that the XCopyArea
        // below produces, which would otherwise pile up.
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MapNotify) mapped = true;
        }
        for (int i = 0; i < 8; ++i) {
            XSetForeground(d, gc, bars[i]);
            // Each width is the difference between two rounded edges, so the bars leave no gap: at
            // width 100 they start at 0, 12, 25, 37 and so on, and the last ends at 100.
            XFillRectangle(d, back, gc, i * w / 8, 0, unsigned((i + 1) * w / 8 - i * w / 8),
                           unsigned(h));
        }
        XSetForeground(d, gc, grid);
        for (int x = 0; x < w; x += 32) XDrawLine(d, back, gc, x, 0, x, h - 1);
        for (int y = 0; y < h; y += 32) XDrawLine(d, back, gc, 0, y, w - 1, y);
        // The block runs along a diagonal band and back, so every frame differs from the last.
        const int rangeX = std::max(1, w - side), rangeY = std::max(1, h - side);
        // Each axis runs up to its range and back. At 640x480 rangeX is 560: frame 140 puts the
        // block at x = 560, and frame 141 gives 564, folded to 1120 - 564 = 556. The axes have
        // different speeds and ranges, so they turn at different frames.
        const long stepX = (frame * 4) % (2 * rangeX), stepY = (frame * 3) % (2 * rangeY);
        const int bx = int(stepX < rangeX ? stepX : 2 * rangeX - stepX);
        const int by = int(stepY < rangeY ? stepY : 2 * rangeY - stepY);
        XSetForeground(d, gc, block);
        XFillRectangle(d, back, gc, bx, by, unsigned(side), unsigned(side));
        XCopyArea(d, back, window, gc, 0, 0, geometry.width, geometry.height, 0, 0);
        XSync(d, False);
        // MapNotify was read before this frame was drawn, and XSync has made the server carry out
        // the copy, so the picture really is in a mapped window. Setting readyFd to -1 makes the
        // report happen once.
        if (mapped && readyFd >= 0) {
            const char ready[] = "ready\n";
            if (write(readyFd, ready, sizeof ready - 1) < 0) {
                // The rig may have given up waiting; the scene runs on regardless.
            }
            close(readyFd);
            readyFd = -1;
        }
        // Counts from the previous deadline, not from now, so drawing time does not add up to
        // drift. After a slow frame the deadline is already past, and the loop catches up without
        // sleeping.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
    XFreePixmap(d, back);
    XFreeGC(d, gc);
    XCloseDisplay(d);
    return 0;
}
