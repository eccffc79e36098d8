// zentrel-e2e-scene: the picture both recorders film in the end-to-end benchmark. It covers the
// screen with an override-redirect window (no window manager needed) and redraws it on a fixed
// clock until SIGTERM, then prints the rate it really kept, so a table can show whether the scene
// itself fell behind under the load of the recorder being measured.
//
//   zentrel-e2e-scene --mode full|desktop --hz N [--ready-fd FD]
//
// full:    every pixel changes every frame. Two textures alternate, each shifted three pixels
//          further than the last; the red channel is a diagonal ramp that is 128 apart between
//          the textures, so no pixel can keep its value from one frame to the next. The green and
//          blue channels carry gradients and noise, so compressors have real work to do.
// desktop: a still desktop with lines of text, a window with a title bar and text that glides
//          across it, and a status line that changes every frame: what a screencast of
//          someone's desktop looks like.
//
// The drawing is done by the X server (copies from pixmaps), so the scene costs the X server one
// full-screen copy a frame and costs this process almost nothing. After each frame a round trip
// makes sure the server has drawn it before the next deadline is counted as kept.
//
// SIGUSR1 restarts the count (the benchmark sends it once a recording runs); SIGUSR2 (and SIGTERM,
// which also ends the scene) prints the count since then as one line on standard output:
//   scene MODE target_hz HZ achieved_hz RATE frames N seconds S missed M
// where missed counts deadlines that passed before the previous frame was drawn.

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t g_quit = 0;
volatile std::sig_atomic_t g_restart = 0;
volatile std::sig_atomic_t g_report = 0;
void onTerm(int) {
    g_quit = 1;
}
void onRestart(int) {
    g_restart = 1;
}
void onReport(int) {
    g_report = 1;
}

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void sleepUntil(double seconds) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((seconds - double(t.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
        if (g_quit || g_report) return;
    }
}

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;

    void sync() const { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
};

// Uploads 32-bit pixels (0x00RRGGBB) into a pixmap in bands small enough for one request.
void upload(const Connection& x, xcb_pixmap_t pixmap, xcb_gcontext_t gc, int width, int height,
            const std::vector<uint32_t>& pixels) {
    const uint32_t maxBytes = xcb_get_maximum_request_length(x.c) * 4U - 64U;
    const int rowsPerBand = std::max(1, int(maxBytes / (uint32_t(width) * 4U)));
    for (int y = 0; y < height; y += rowsPerBand) {
        const int rows = std::min(rowsPerBand, height - y);
        xcb_put_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(width), uint16_t(rows),
                      0, int16_t(y), 0, x.screen->root_depth, uint32_t(width) * 4U * uint32_t(rows),
                      reinterpret_cast<const uint8_t*>(pixels.data() + size_t(y) * size_t(width)));
    }
    x.sync();
}

xcb_pixmap_t makePixmap(const Connection& x, int width, int height) {
    const xcb_pixmap_t pixmap = xcb_generate_id(x.c);
    xcb_create_pixmap(x.c, x.screen->root_depth, pixmap, x.screen->root, uint16_t(width),
                      uint16_t(height));
    return pixmap;
}

// A texture twice the screen's width, so any shift below the width has a full screen to show.
std::vector<uint32_t> fullTexture(int width, int height, uint32_t redOffset, uint32_t seed) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int xx = 0; xx < width; ++xx) {
            const uint32_t red = (uint32_t(xx + y) + redOffset) & 0xFFU;
            const double wave = std::sin(xx * 0.011 + seed) * std::cos(y * 0.017 - seed);
            const uint32_t green = uint32_t(127.5 + 100.0 * wave) +
                                   (hash(uint32_t(xx) * 7919U ^ uint32_t(y) ^ seed) & 0x1FU);
            const uint32_t blue = (uint32_t(y) * 160U / uint32_t(height)) +
                                  (hash(uint32_t(xx * 131 + y) + seed) & 0x3FU);
            pixels[size_t(y) * size_t(width) + size_t(xx)] =
                (red << 16) | (std::min(green, 255U) << 8) | std::min(blue, 255U);
        }
    }
    return pixels;
}

xcb_gcontext_t makeGc(const Connection& x, xcb_drawable_t drawable) {
    const xcb_gcontext_t gc = xcb_generate_id(x.c);
    const uint32_t values[] = {0};
    xcb_create_gc(x.c, gc, drawable, XCB_GC_GRAPHICS_EXPOSURES, values);
    return gc;
}

// Pixels of a picture being put together in memory before it goes to the server.
struct Canvas {
    int width;
    int height;
    std::vector<uint32_t> pixels;
    Canvas(int w, int h, uint32_t colour)
        : width(w), height(h), pixels(size_t(w) * size_t(h), colour) {}

    void fill(int px, int py, int w, int h, uint32_t colour) {
        for (int y = std::max(0, py); y < std::min(height, py + h); ++y) {
            for (int xx = std::max(0, px); xx < std::min(width, px + w); ++xx) {
                pixels[size_t(y) * size_t(width) + size_t(xx)] = colour;
            }
        }
    }

    // Text in a 6x12 cell; each letter is a 5x8 pattern of its own, which is all a compressor sees
    // of text (and needs no font on the server).
    void text(int px, int py, const std::string& s, uint32_t ink, uint32_t paper) {
        fill(px, py, int(s.size()) * 6, 12, paper);
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == ' ') continue;
            const uint32_t bits = hash(uint32_t(uint8_t(s[i])) * 2654435761U);
            const uint32_t more = hash(bits);
            for (int row = 0; row < 8; ++row) {
                const uint32_t rowBits =
                    (row < 6 ? bits >> (row * 5) : more >> ((row - 6) * 5)) | 0x4U;
                for (int col = 0; col < 5; ++col) {
                    if ((rowBits >> col) & 1U) {
                        const int xx = px + int(i) * 6 + col;
                        const int y = py + 2 + row;
                        if (xx < width && y < height)
                            pixels[size_t(y) * size_t(width) + size_t(xx)] = ink;
                    }
                }
            }
        }
    }
};

const char* const Words[] = {"build",    "ninja:",  "compiling", "engine/FrameWriter.cpp",
                             "-O2",      "linking", "tests",     "passed",
                             "warning:", "unused",  "variable",  "int",
                             "main()",   "return",  "0;",        "std::vector<uint8_t>",
                             "frame",    "ring",    "slot",      "drop",
                             "key",      "chunk",   "index",     "movi"};

std::string lineOfWords(uint32_t seed, size_t length) {
    std::string line;
    while (line.size() < length) {
        line += Words[hash(seed++) % (sizeof(Words) / sizeof(Words[0]))];
        line += ' ';
    }
    return line.substr(0, length);
}

struct Desktop {
    xcb_pixmap_t background = XCB_NONE;
    xcb_pixmap_t window = XCB_NONE;
    xcb_gcontext_t gc = XCB_NONE;
    int windowWidth = 720;
    int windowHeight = 440;
    int lastX = -1;
    int lastY = -1;
};

Desktop makeDesktop(const Connection& x, xcb_window_t target) {
    Desktop d;
    d.gc = makeGc(x, target);
    // The desktop: a vertical gradient, a column of icons and a terminal full of text.
    Canvas desk(x.width, x.height, 0);
    for (int y = 0; y < x.height; ++y) {
        const uint32_t shade = 40U + uint32_t(y) * 60U / x.height;
        desk.fill(0, y, x.width, 1, (shade / 2U << 16) | (shade << 8) | (shade + 60U));
    }
    for (int i = 0; i < 8; ++i) {
        desk.fill(24, 24 + i * 96, 56, 56, 0x3060A0U + uint32_t(i) * 0x101010U);
        desk.text(16, 84 + i * 96, lineOfWords(uint32_t(i) * 13U, 11), 0xFFFFFF, 0x204070);
    }
    const int termX = 140, termY = 60, termW = 1000, termH = 900;
    desk.fill(termX, termY, termW, termH, 0x202020);
    desk.fill(termX, termY, termW, 24, 0x505060);
    desk.text(termX + 8, termY + 6, "terminal", 0xFFFFFF, 0x505060);
    for (int line = 0; line < 70; ++line) {
        desk.text(termX + 8, termY + 32 + line * 12,
                  lineOfWords(uint32_t(line) * 977U, size_t(40 + hash(uint32_t(line)) % 120)),
                  0x80FF80, 0x202020);
    }
    d.background = makePixmap(x, x.width, x.height);
    upload(x, d.background, d.gc, x.width, x.height, desk.pixels);
    // The moving window: title bar, a white page of text, a few buttons.
    Canvas win(d.windowWidth, d.windowHeight, 0xF4F4F4);
    win.fill(0, 0, d.windowWidth, 28, 0x2B4F8C);
    win.fill(d.windowWidth - 26, 4, 20, 20, 0xC04040);
    win.text(10, 8, "notes.txt - Editor", 0xFFFFFF, 0x2B4F8C);
    for (int line = 0; line < 28; ++line) {
        win.text(
            12, 40 + line * 12,
            lineOfWords(uint32_t(line) * 31U + 5U, size_t(30 + hash(uint32_t(line) + 99U) % 80)),
            0x101010, 0xF4F4F4);
    }
    for (int b = 0; b < 3; ++b) {
        win.fill(d.windowWidth - 100 * (b + 1), d.windowHeight - 36, 88, 26, 0xD0D0D0);
    }
    d.window = makePixmap(x, d.windowWidth, d.windowHeight);
    upload(x, d.window, d.gc, d.windowWidth, d.windowHeight, win.pixels);
    return d;
}

void drawDesktopFrame(const Connection& x, Desktop& d, xcb_window_t target, uint64_t frame) {
    if (frame == 0) {
        xcb_copy_area(x.c, d.background, target, d.gc, 0, 0, 0, 0, x.width, x.height);
    } else {
        // Only the damage: where the window was.
        xcb_copy_area(x.c, d.background, target, d.gc, int16_t(d.lastX), int16_t(d.lastY),
                      int16_t(d.lastX), int16_t(d.lastY), uint16_t(d.windowWidth),
                      uint16_t(d.windowHeight));
    }
    // A slow glide along a Lissajous path, a few pixels a frame as a dragged window moves.
    const double t = double(frame) / 240.0;
    const int px = int((x.width - d.windowWidth) * (0.5 + 0.5 * std::sin(t * 2.0 * M_PI)));
    const int py = int((x.height - d.windowHeight) * (0.5 + 0.5 * std::sin(t * 3.0 * M_PI + 0.7)));
    xcb_copy_area(x.c, d.window, target, d.gc, 0, 0, int16_t(px), int16_t(py),
                  uint16_t(d.windowWidth), uint16_t(d.windowHeight));
    d.lastX = px;
    d.lastY = py;
    // A status line that changes every frame, as a clock or a build's progress does.
    char status[128];
    std::snprintf(status, sizeof status, " frame %08llu  %s ",
                  static_cast<unsigned long long>(frame),
                  lineOfWords(uint32_t(frame / 8), 60).c_str());
    Canvas line(int(std::strlen(status)) * 6, 12, 0x303040);
    line.text(0, 0, status, 0xFFFFFF, 0x303040);
    xcb_put_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, target, d.gc, uint16_t(line.width),
                  uint16_t(line.height), 140, int16_t(x.height - 40), 0, x.screen->root_depth,
                  uint32_t(line.pixels.size() * 4),
                  reinterpret_cast<const uint8_t*>(line.pixels.data()));
}

int usage() {
    std::fprintf(stderr, "usage: zentrel-e2e-scene --mode full|desktop --hz N [--ready-fd FD]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = "full";
    double hz = 60;
    int readyFd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--mode") {
            mode = argv[++i];
        } else if (arg == "--hz") {
            hz = std::atof(argv[++i]);
        } else if (arg == "--ready-fd") {
            readyFd = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    if ((mode != "full" && mode != "desktop") || hz <= 0) return usage();

    std::signal(SIGTERM, onTerm);
    std::signal(SIGINT, onTerm);
    std::signal(SIGUSR1, onRestart);
    std::signal(SIGUSR2, onReport);

    Connection x;
    int screenNumber = 0;
    x.c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x.c)) {
        std::fprintf(stderr, "zentrel-e2e-scene: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x.c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    x.screen = it.data;
    x.width = x.screen->width_in_pixels;
    x.height = x.screen->height_in_pixels;
    if (x.screen->root_depth != 24) {
        std::fprintf(stderr, "zentrel-e2e-scene: needs a 24-bit screen\n");
        return 1;
    }

    const xcb_window_t window = xcb_generate_id(x.c);
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, window, x.screen->root, 0, 0, x.width, x.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(x.c, window);
    x.sync();

    std::vector<xcb_pixmap_t> textures;
    Desktop desktop;
    const xcb_gcontext_t gc = makeGc(x, window);
    if (mode == "full") {
        for (uint32_t t = 0; t < 2; ++t) {
            textures.push_back(makePixmap(x, 2 * x.width, x.height));
            upload(x, textures.back(), gc, 2 * x.width, x.height,
                   fullTexture(2 * x.width, x.height, t * 128U, 17U + t * 1000U));
        }
    } else {
        desktop = makeDesktop(x, window);
    }

    auto draw = [&](uint64_t frame) {
        if (mode == "full") {
            const int shift = int((frame * 3U) % x.width);
            xcb_copy_area(x.c, textures[frame & 1U], window, gc, int16_t(shift), 0, 0, 0, x.width,
                          x.height);
        } else {
            drawDesktopFrame(x, desktop, window, frame);
        }
        x.sync();
    };

    const double period = 1.0 / hz;
    uint64_t frame = 0;
    draw(frame++);
    if (readyFd >= 0) {
        const char ready[] = "ready\n";
        (void)!write(readyFd, ready, sizeof ready - 1);
        close(readyFd);
    }
    double start = monotonicSeconds();
    double deadline = start + period;
    uint64_t counted = 0;
    uint64_t missed = 0;
    double last = start;
    auto report = [&] {
        const double seconds = last - start;
        std::printf(
            "scene %s target_hz %.3f achieved_hz %.3f frames %llu seconds %.3f missed %llu\n",
            mode.c_str(), hz, seconds > 0 ? double(counted) / seconds : 0.0,
            static_cast<unsigned long long>(counted), seconds,
            static_cast<unsigned long long>(missed));
        std::fflush(stdout);
    };
    while (!g_quit) {
        if (g_report) {
            g_report = 0;
            report();
        }
        if (g_restart) {
            g_restart = 0;
            start = monotonicSeconds();
            deadline = start + period;
            counted = 0;
            missed = 0;
            last = start;
        }
        sleepUntil(deadline);
        if (g_quit) break;
        if (g_report || g_restart) continue;
        draw(frame++);
        ++counted;
        deadline += period;
        const double now = monotonicSeconds();
        last = now;
        if (now > deadline) {
            // Behind by a whole frame or more: those deadlines are lost, not made up in a burst.
            const auto lost = static_cast<uint64_t>((now - deadline) / period) + 1U;
            missed += lost;
            deadline += double(lost) * period;
        }
        if (xcb_connection_has_error(x.c)) break;
    }
    report();
    xcb_disconnect(x.c);
    return 0;
}
