// Picks and the recorded-area indicators on private X servers, driven through XTest; the
// indicators also through real recordings, whose files ffmpeg decodes.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "HeadlessRecording.h"
#include "MediaCheck.h"
#include "TempFolder.h"
#include "TestDisplay.h"
#include "TestPattern.h"
#include "area/CoverStep.h"
#include "area/FrameGeometry.h"
#include "area/x11/AreaPicker.h"
#include "area/x11/X11AreaIndicator.h"
#include "engine/AviRecordingOutput.h"
#include "engine/SettingsRecordAccess.h"
#include "support/XTestPlatform.h"
#include "x11/X11ScreenCapture.h"

// Xlib last: its macros (None, Success, ...) would rename names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace zentrel;
using namespace zentrel::area;
using zentrel::testing::TestDisplay;

namespace {

// The screen as a capture sees it, top-down 0xRRGGBB.
struct Screenshot {
    // Width, height and pixels all stay empty when the capture fails, and that is how callers see
    // it: waits that read a single pixel right after showing the pattern test rgb.empty() first.
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> rgb;
    // Does no range check, so x must be below width and y below height; on an empty screenshot
    // even (0, 0) is out of range.
    uint32_t at(int32_t x, int32_t y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// Opens a new capture for each call and reads the whole virtual screen in one grab. A failure to
// open or to grab gives an empty screenshot instead of a test failure, so a polling wait can
// simply look again.
Screenshot screenshot(const std::string& display) {
    Screenshot shot;
    std::string error;
    auto capture = X11ScreenCapture::open(display.c_str(), &error);
    if (!capture) return shot;
    const Rect vs = capture->virtualScreen();
    shot.width = vs.width();
    shot.height = vs.height();
    // The buffer is laid out by the capture's own row size at 32 bits; the copy below steps from
    // row to row by it, not by width times 4.
    const uint32_t row = ScreenCapture::rowBytes(shot.width, 32);
    std::vector<uint8_t> bits(size_t(row) * size_t(shot.height));
    if (!capture->grab(vs.left, vs.top, shot.width, shot.height, bits.data(), 32)) return {};
    shot.rgb.resize(size_t(shot.width) * size_t(shot.height));
    for (int32_t y = 0; y < shot.height; ++y) {
        // The capture delivers its rows bottom-up, so the order is turned round here: with a
        // height of 480, row 0 of the screenshot comes from row 479 of the buffer.
        const uint8_t* src = bits.data() + size_t(shot.height - 1 - y) * row;
        for (int32_t x = 0; x < shot.width; ++x) {
            const uint8_t* p = src + 4 * x;
            // The bytes are in the order B, G, R and a fourth one, which is dropped. The top byte
            // of the result is therefore 0, and values compare directly with 0xRRGGBB constants.
            shot.rgb[size_t(y) * size_t(shot.width) + size_t(x)] =
                uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return shot;
}

// Where two screenshots differ, as the bounding box of the differing pixels, for messages.
std::string difference(const Screenshot& a, const Screenshot& b) {
    // Comes before the loops because both screenshots are read with the same x and y, and at()
    // would run past the smaller one.
    if (a.width != b.width || a.height != b.height) return "the sizes differ";
    // The box starts inside out, with left and top past the far edges and right and bottom at -1.
    // The first differing pixel sets all four, so a right that is still negative means that no
    // pixel differed.
    int32_t left = a.width, top = a.height, right = -1, bottom = -1;
    for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            if (a.at(x, y) == b.at(x, y)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return "no difference";
    return "they differ in x " + std::to_string(left) + ".." + std::to_string(right) + ", y " +
           std::to_string(top) + ".." + std::to_string(bottom);
}

// Kept for looking at: ZENTREL_AREA_SHOTS names a folder to write PPM files to.
void keep(const Screenshot& shot, const std::string& name) {
    // An unset or empty variable writes nothing, and a file that can't be opened is skipped
    // without a word: the pictures are an aid and must not decide a test.
    const char* folder = std::getenv("ZENTREL_AREA_SHOTS");
    if (!folder || !*folder) return;
    FILE* f = std::fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", shot.width, shot.height);
    for (uint32_t p : shot.rgb) {
        const unsigned char c[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        std::fwrite(c, 1, 3, f);
    }
    std::fclose(f);
}

// Gives a test its own X server and the steps of a pick. The order matters: put the pointer in
// place, start the pick on a second thread, wait for the cover to announce its step, send the
// input, then collect the result. Input sent before the step is announced could reach the server
// before the cover is ready for it.
class AreaX11Test : public ::testing::Test {
protected:
    TestDisplay rig;
    // Set by startDisplay and read by makeWindow, which has to wait for framing and focus only
    // when a manager runs.
    bool m_windowManager = false;

    // Must come before the other helpers, which use the rig's connection and display name. The
    // default size is also the size of the pattern window and the screen size that the label tests
    // pass to labelRect.
    void startDisplay(bool windowManager, int32_t width = 640, int32_t height = 480) {
        TestDisplay::Options options;
        options.width = width;
        options.height = height;
        options.windowManager = windowManager;
        m_windowManager = windowManager;
        std::string error;
        ASSERT_TRUE(rig.start(options, &error)) << error;
    }

    // The rig's pattern in a window that the server repaints by itself (its background is the
    // pattern), so what a test sees after a window went is the pattern again.
    void showPattern() {
        Display* d = rig.display();
        const int w = 640, h = 480;
        Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), w, h, 24);
        XImage* image = XCreateImage(d, DefaultVisual(d, 0), 24, ZPixmap, 0, nullptr, w, h, 32, 0);
        // Allocated with malloc because XDestroyImage frees the pixel data together with the
        // image. The size uses bytes_per_line, which XCreateImage worked out from the 0 passed for
        // it above.
        image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) XPutPixel(image, x, y, zentrel::testing::patternRgb(x, y));
        }
        GC gc = XCreateGC(d, pixmap, 0, nullptr);
        XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, w, h);
        XFreeGC(d, gc);
        XDestroyImage(image);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = pixmap;
        // Keeps a window manager from framing or moving the window, so pattern pixel (x, y) stays
        // at root pixel (x, y).
        attributes.override_redirect = True;
        Window win =
            XCreateWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 24, InputOutput,
                          DefaultVisual(d, 0), CWBackPixmap | CWOverrideRedirect, &attributes);
        XMapWindow(d, win);
        // The server keeps the pixmap's contents for as long as the window's background uses them,
        // so the client's own handle can go right after the window is created.
        XFreePixmap(d, pixmap);
        XSync(d, False);
        // XSync only shows that the server handled the requests. This wait looks at one pixel, (5,
        // 7), through the same capture that the tests use, so a test starts with the pattern
        // really visible.
        ASSERT_TRUE(TestDisplay::waitFor([&] {
            const Screenshot s = screenshot(rig.name());
            return !s.rgb.empty() && s.at(5, 7) == zentrel::testing::patternRgb(5, 7);
        }));
    }

    // The cover window's running step (0 when none runs or there is no cover).
    uint32_t coverStep() {
        Display* d = rig.display();
        const Atom atom = XInternAtom(d, "_ZENTREL_COVER_STEP", False);
        Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
        unsigned int n = 0;
        uint32_t step = 0;
        if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
        for (unsigned int i = 0; i < n; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, children[i], atom, 0, 1, False, XA_CARDINAL, &type, &format,
                                   &count, &after, &data) == Success &&
                data) {
                // Xlib returns 32-bit property items as an array of unsigned long, whatever the
                // size of a long, hence the cast. A window without the property gives a count of 0
                // and leaves the step as it was.
                if (count == 1) step = uint32_t(*reinterpret_cast<unsigned long*>(data));
                XFree(data);
            }
            if (step) break;
        }
        if (children) XFree(children);
        return step;
    }
    // The cover publishes the numeric value of its CoverMode, so the mode is compared as a number.
    // This is the only thing that keeps the test's input in step with the pick's thread.
    void waitForStep(CoverMode mode) {
        ASSERT_TRUE(TestDisplay::waitFor([&] { return coverStep() == uint32_t(mode); }))
            << "step " << int(mode) << " never began";
    }

    // The pick runs on a thread of its own because it lasts until input ends it, and the test has
    // to send that input meanwhile. Keep the returned future in a variable: the destructor of a
    // dropped one waits for the thread, before any input could be sent. The display name is copied
    // into the lambda, so the thread doesn't read the rig.
    std::future<PickResult> pickRectangle() {
        return std::async(std::launch::async,
                          [name = rig.name()] { return AreaPicker::PickRectangle(name, nullptr); });
    }
    std::future<PickResult> pickWindow() {
        return std::async(std::launch::async,
                          [name = rig.name()] { return AreaPicker::PickWindow(name, nullptr); });
    }
    // Waits ten seconds at most. A pick that hasn't ended by then is reported as a failure and a
    // default result is returned, so the checks that follow still have something to look at.
    static PickResult result(std::future<PickResult>& pick) {
        if (pick.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the pick never ended";
            return {};
        }
        return pick.get();
    }
    // Button 1 is the left one and 3 the right one, in the usual X numbering.
    void click(unsigned button = 1) {
        rig.pressButton(button);
        rig.releaseButton(button);
    }
    void key(const char* name) {
        rig.pressKey(name);
        rig.releaseKey(name);
    }
    // Two corners by two clicks.
    PickResult pickByClicks(AreaPoint first, AreaPoint second) {
        // The pointer is placed before the pick starts, so the crosshair step begins at the first
        // corner and the click needs no further move.
        rig.warpPointer(first.x, first.y);
        auto pick = pickRectangle();
        waitForStep(CoverMode::Crosshair);
        click();
        // The first click has to be taken before the pointer moves on; otherwise the move could
        // still belong to the crosshair step and carry the first corner with it.
        waitForStep(CoverMode::Rectangle);
        rig.warpPointer(second.x, second.y);
        click();
        return result(pick);
    }

    // A plain window with a title, mapped and (with a window manager) framed.
    Window makeWindow(int32_t x, int32_t y, int32_t w, int32_t h) {
        Display* d = rig.display();
        Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0,
                                         rig.blackPixel(), rig.whitePixel());
        XStoreName(d, win, "area test window");
        XSizeHints hints{};
        // Both flags say that the position is wanted, so a window manager has reason to honour x
        // and y instead of placing the window itself.
        hints.flags = PPosition | USPosition;
        hints.x = x;
        hints.y = y;
        XSetWMNormalHints(d, win, &hints);
        // Button presses are selected so that a test can tell from this window's events whether a
        // click got through to it.
        XSelectInput(d, win, ButtonPressMask | StructureNotifyMask);
        XMapWindow(d, win);
        XSync(d, False);
        // IsViewable needs the ancestors to be mapped as well, so with a manager this also waits
        // for a frame round the window to be shown.
        EXPECT_TRUE(TestDisplay::waitFor([&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(d, win, &a) && a.map_state == IsViewable;
        }));
        if (m_windowManager) {
            // The manager frames the new window, focuses it and then draws its title bar as
            // focused; a screen taken before that ends would not be the one the test leaves.
            EXPECT_TRUE(TestDisplay::waitFor([&] { return activeWindow() == win; }))
                << "the window manager never focused the new window";
            settle();
        }
        return win;
    }
    // Reads the property in which an EWMH window manager publishes the focused window on the root.
    // Without the property the result is 0, which equals no real window, so a wait for a
    // particular window just goes on.
    Window activeWindow() {
        Display* d = rig.display();
        const Atom atom = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window active = 0;
        if (XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            if (count == 1) active = Window(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        return active;
    }
    // Until the screen stays the same for a few looks in a row: the manager draws on its own
    // connection, so nothing the test sends tells when it has finished.
    void settle() {
        Screenshot last = screenshot(rig.name());
        int same = 0;
        EXPECT_TRUE(TestDisplay::waitFor([&] {
            Screenshot now = screenshot(rig.name());
            // One changed picture sets the count back to 0, and the comparison is with the look
            // just before, not with the first one. The wait therefore ends after five unchanged
            // looks in a row, whatever happened earlier.
            same = now.rgb == last.rgb ? same + 1 : 0;
            last = std::move(now);
            return same >= 5;
        })) << "the screen never settled";
    }
    // The window's rectangle in root pixels, and its frame's (the top-level ancestor).
    AreaRect rootRect(Window win) {
        Display* d = rig.display();
        XWindowAttributes a{};
        XGetWindowAttributes(d, win, &a);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, win, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        // The translated origin lies inside the border and the width leaves the border out, so it
        // is added on each side. An origin of 100 with width 200 and border 1 gives 99 to 301.
        return {x - a.border_width, y - a.border_width, x + a.width + a.border_width,
                y + a.height + a.border_width};
    }
    // Climbs from parent to parent until the parent is the root. An unframed window is its own top
    // level, and that is how a test sees whether the manager has framed it yet.
    Window topLevel(Window win) {
        Display* d = rig.display();
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        while (XQueryTree(d, win, &root, &parent, &children, &n)) {
            if (children) XFree(children);
            if (parent == root) return win;
            win = parent;
        }
        return win;
    }
};

// --- Rectangle picks without a window manager ------------------------------------------------

TEST_F(AreaX11Test, TwoClicksGiveTheOrderedRectangle) {
    startDisplay(false);
    PickResult down = pickByClicks({100, 80}, {299, 179});
    EXPECT_EQ(down.outcome, PickOutcome::Picked) << down.message;
    // Both clicked pixels belong to the area, while right and bottom are exclusive: clicks at x
    // 100 and 299 give 100 to 300, a width of 200.
    EXPECT_EQ(down.rect, (AreaRect{100, 80, 300, 180}));
    // Dragged up and left: the same ordered rectangle.
    PickResult up = pickByClicks({299, 179}, {100, 80});
    EXPECT_EQ(up.rect, (AreaRect{100, 80, 300, 180}));
    // The same point twice: 1 by 1, which SizeMult4 makes 0.
    PickResult same = pickByClicks({50, 60}, {50, 60});
    EXPECT_EQ(same.outcome, PickOutcome::Picked);
    EXPECT_EQ(same.rect, (AreaRect{50, 60, 51, 61}));
    EXPECT_EQ(storedArea(same.rect, true), (StoredArea{50, 60, 0, 0}));
}

TEST_F(AreaX11Test, KeysMoveTheCornersAndStopAtTheEdges) {
    startDisplay(false);
    // One pixel away from the corner, so of two presses in a direction the first moves to 0 and
    // the second has to do nothing.
    rig.warpPointer(1, 1);
    auto pick = pickRectangle();
    waitForStep(CoverMode::Crosshair);
    // Arrows stop at 0.
    key("Left");
    key("Left");
    key("Up");
    key("Up");
    key("Return");
    waitForStep(CoverMode::Rectangle);
    rig.warpPointer(638, 478);
    // The arrow keys move on from where the pointer is, so the server must report the new position
    // before the first key is sent.
    ASSERT_TRUE(TestDisplay::waitFor([&] {
        Window r, c;
        int rx = 0, ry = 0, wx, wy;
        unsigned m;
        XQueryPointer(rig.display(), DefaultRootWindow(rig.display()), &r, &c, &rx, &ry, &wx, &wy,
                      &m);
        return rx == 638 && ry == 478;
    }));
    // ...and at size - 1.
    key("Right");
    key("Right");
    key("Down");
    key("Down");
    // Tab makes the first corner the moving one: nudge it in by one.
    key("Tab");
    key("Right");
    key("Down");
    key("Return");
    PickResult r = result(pick);
    EXPECT_EQ(r.outcome, PickOutcome::Picked);
    // The second corner went from (638, 478) to (639, 479) and stopped, which gives the exclusive
    // edges 640 and 480. The first corner was fixed at (0, 0) and then moved to (1, 1) after Tab.
    EXPECT_EQ(r.rect, (AreaRect{1, 1, 640, 480}));
}

TEST_F(AreaX11Test, EscapeAndTheRightButtonCancelBothButtonsAccept) {
    startDisplay(false);
    // Way 0 is Escape, way 1 the right button alone, way 2 the left button pressed while the right
    // one is held. Each round starts at the same first corner, on the same server.
    for (int way = 0; way < 3; ++way) {
        rig.warpPointer(100, 100);
        auto pick = pickRectangle();
        waitForStep(CoverMode::Crosshair);
        click();
        waitForStep(CoverMode::Rectangle);
        rig.warpPointer(200, 150);
        if (way == 0) {
            key("Escape");
        } else if (way == 1) {
            click(3);
        } else {
            // The right button held, then the left: accepted.
            rig.pressButton(3);
            click(1);
        }
        PickResult r = result(pick);
        if (way < 2) {
            EXPECT_EQ(r.outcome, PickOutcome::Cancelled) << way;
        } else {
            // Released only after the pick has ended, because a release before the left click
            // would turn the gesture into a plain right click. It also leaves no button down for
            // the pick that follows the loop.
            rig.releaseButton(3);
            EXPECT_EQ(r.outcome, PickOutcome::Picked);
            EXPECT_EQ(r.rect, (AreaRect{100, 100, 201, 151}));
        }
        // No window on the root may still announce a step once the result is there; a leftover one
        // would let the next waitForStep return too early.
        EXPECT_EQ(coverStep(), 0u);
    }
    // A cancel in the first step ends the pick too.
    auto pick = pickRectangle();
    waitForStep(CoverMode::Crosshair);
    click(3);
    EXPECT_EQ(result(pick).outcome, PickOutcome::Cancelled);
}

// Two monitors side by side with the primary on the right, declared through RandR on one
// 2560x800 screen. Root coordinates never go below 0 on X: the monitor left of the primary
// starts at 0 and the primary at 1280, and results are those root coordinates. When the
// monitors leave a strip of the root uncovered, the cover (and so its client coordinates)
// starts at the monitors' bounding box, and results are shifted back to root coordinates.
struct MonitorLayout {
    const char* name;
    std::vector<std::vector<std::string>> monitors;  // xrandr --setmonitor arguments
    // The bounding box of the monitors in root coordinates, with exclusive right and bottom. The
    // test first checks that the server reports it and then uses it to place its clicks.
    AreaRect virtualScreen;
};

// Googletest finds this by argument-dependent lookup and prints the layout's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const MonitorLayout& layout, std::ostream* os) {
    *os << layout.name;
}

class MonitorPickTest : public AreaX11Test, public ::testing::WithParamInterface<MonitorLayout> {};

TEST_P(MonitorPickTest, ResultsAreRootCoordinatesAndArrowsStopAtTheVirtualScreen) {
    const MonitorLayout& layout = GetParam();
    startDisplay(false, 2560, 800);
    for (const auto& m : layout.monitors) {
        ASSERT_EQ(rig.runClient({"xrandr", "--setmonitor", m[0], m[1], m[2]}), 0) << m[0];
    }
    const AreaRect vs = layout.virtualScreen;
    {
        // Checks through the capture that the monitors are in effect before anything is picked, so
        // a layout that didn't apply isn't mistaken for a wrong pick.
        std::string error;
        auto capture = X11ScreenCapture::open(rig.name().c_str(), &error);
        ASSERT_TRUE(capture) << error;
        const Rect r = capture->virtualScreen();
        ASSERT_EQ((AreaRect{r.left, r.top, r.right, r.bottom}), vs) << "the layout did not apply";
    }
    // Across the two monitors, dragged up and left from the primary into the left one.
    PickResult across = pickByClicks({1400, 300}, {1200, 200});
    EXPECT_EQ(across.outcome, PickOutcome::Picked) << across.message;
    EXPECT_EQ(across.rect, (AreaRect{1200, 200, 1401, 301}));
    // Wholly on the left monitor.
    PickResult left = pickByClicks({vs.left + 10, vs.top + 20}, {vs.left + 109, vs.top + 69});
    EXPECT_EQ(left.rect, (AreaRect{vs.left + 10, vs.top + 20, vs.left + 110, vs.top + 70}));
    // The arrows stop at the virtual screen's top-left corner, not the primary's.
    rig.warpPointer(vs.left + 1, vs.top + 1);
    auto pick = pickRectangle();
    waitForStep(CoverMode::Crosshair);
    for (const char* k : {"Left", "Left", "Up", "Up"}) key(k);
    key("Return");
    waitForStep(CoverMode::Rectangle);
    // Two pixels short of the exclusive edge, so the first press reaches the last pixel and the
    // second has to stop there: 2558, then 2559, which makes the right edge 2560.
    rig.warpPointer(vs.right - 2, vs.bottom - 2);
    ASSERT_TRUE(TestDisplay::waitFor([&] {
        Window r, c;
        int rx = 0, ry = 0, wx, wy;
        unsigned m;
        XQueryPointer(rig.display(), DefaultRootWindow(rig.display()), &r, &c, &rx, &ry, &wx, &wy,
                      &m);
        return rx == vs.right - 2 && ry == vs.bottom - 2;
    }));
    for (const char* k : {"Right", "Right", "Down", "Down"}) key(k);
    key("Return");
    PickResult whole = result(pick);
    EXPECT_EQ(whole.outcome, PickOutcome::Picked) << whole.message;
    EXPECT_EQ(whole.rect, vs);
}

// In the second layout the left monitor covers x 64 to 1280 and the primary 1280 to 2560, both
// from y 32, and the primary reaches down to 800. Their box is therefore 64, 32, 2560, 800. The
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MonitorPickTest,
    ::testing::Values(MonitorLayout{"LeftOfPrimary",
                                    {{"LEFT", "1280/338x800/211+0+0", "none"},
                                     {"*PRIMARY", "1280/338x800/211+1280+0", "screen"}},
                                    {0, 0, 2560, 800}},
                      MonitorLayout{"LeftOfPrimaryWithAnUncoveredStrip",
                                    {{"LEFT", "1216/321x700/185+64+32", "none"},
                                     {"*PRIMARY", "1280/338x768/203+1280+32", "screen"}},
                                    {64, 32, 2560, 800}}),
    [](const ::testing::TestParamInfo<MonitorLayout>& info) { return info.param.name; });

TEST_F(AreaX11Test, CoverShowsTheScreenAndLeavesNothingBehind) {
    startDisplay(false);
    showPattern();
    // The reference for the whole test: inverted pixels are worked out from it, and the final
    // check wants the screen back exactly as it was here.
    const Screenshot before = screenshot(rig.name());
    rig.warpPointer(100, 100);
    auto pick = pickRectangle();
    waitForStep(CoverMode::Crosshair);
    rig.warpPointer(120, 110);
    // The cover redraws the crosshair when it hears of the move: wait for the new row.
    Screenshot crosshairShot = screenshot(rig.name());
    ASSERT_TRUE(TestDisplay::waitFor([&] {
        crosshairShot = screenshot(rig.name());
        // The mask clears the top byte that the complement sets, since screenshots keep it at 0.
        // The two samples lie far from the pointer at (120, 110), one on its row and one on its
        // column, so both lines must have been redrawn.
        return crosshairShot.at(5, 110) == (~before.at(5, 110) & 0xFFFFFF) &&
               crosshairShot.at(120, 400) == (~before.at(120, 400) & 0xFFFFFF);
    }));
    keep(crosshairShot, "cover-crosshair");
    click();
    waitForStep(CoverMode::Rectangle);
    rig.warpPointer(160, 130);  // 41 x 21: the label goes left of and above the corner
    ASSERT_TRUE(TestDisplay::waitFor([&] {
        const Screenshot s = screenshot(rig.name());
        // (160, 125) is on the right side of the new rubber band, so once it is inverted the cover
        // has handled the move and the screenshot below shows the final rectangle.
        return s.at(160, 125) == (~before.at(160, 125) & 0xFFFFFF);
    }));
    const Screenshot band = screenshot(rig.name());
    keep(band, "cover-rectangle");
    // The crosshair: the row and the column through the pointer inverted, the rest unchanged.
    EXPECT_EQ(crosshairShot.at(5, 110), ~before.at(5, 110) & 0xFFFFFF);
    EXPECT_EQ(crosshairShot.at(120, 400), ~before.at(120, 400) & 0xFFFFFF);
    EXPECT_EQ(crosshairShot.at(121, 111), before.at(121, 111));
    // The rubber band inverted, the inside unchanged.
    EXPECT_EQ(band.at(130, 110), ~before.at(130, 110) & 0xFFFFFF);
    EXPECT_EQ(band.at(140, 120), before.at(140, 120));
    // The "41x21" label, white on black, left of and above (120, 110): 4 glyphs... 5 glyphs
    // wide, 11 high.
    const AreaRect label = labelRect({120, 110}, {160, 130}, 4 + 5 * 6 - 1, 11, 640, 480);
    EXPECT_EQ(label, (AreaRect{87, 99, 120, 110}));
    EXPECT_EQ(band.at(label.left, label.top), 0u);
    EXPECT_EQ(band.at(label.right - 1, label.bottom - 1), 0u);
    // The black corners alone would also fit an empty box; counting white pixels shows that text
    // was drawn in it.
    int white = 0;
    for (int y = label.top; y < label.bottom; ++y) {
        for (int x = label.left; x < label.right; ++x) white += band.at(x, y) == 0xFFFFFF;
    }
    EXPECT_GT(white, 20);
    EXPECT_EQ(band.at(label.left - 1, label.top), before.at(label.left - 1, label.top));
    // Near the top-left corner there is no room: the label starts at the bottom-right corner.
    key("Escape");
    EXPECT_EQ(result(pick).outcome, PickOutcome::Cancelled);
    // The windows the cover lay over repaint when it goes.
    EXPECT_TRUE(TestDisplay::waitFor([&] { return screenshot(rig.name()).rgb == before.rgb; }))
        << "the pick left something on the screen";
}

TEST_F(AreaX11Test, LabelWithoutRoomGoesToTheOtherCorner) {
    startDisplay(false);
    showPattern();
    rig.warpPointer(3, 4);
    auto pick = pickRectangle();
    waitForStep(CoverMode::Crosshair);
    click();
    waitForStep(CoverMode::Rectangle);
    rig.warpPointer(12, 9);  // "10x6": 4 glyphs
    // Four characters make the label 4 + 4 * 6 - 1 = 27 wide. Left of x 3 and above y 4 there is
    // no space for 27 by 11, so it starts at the second corner, (12, 9).
    const AreaRect label = labelRect({3, 4}, {12, 9}, 4 + 4 * 6 - 1, 11, 640, 480);
    EXPECT_EQ(label.left, 12);
    EXPECT_EQ(label.top, 9);
    ASSERT_TRUE(TestDisplay::waitFor([&] {
        const Screenshot s = screenshot(rig.name());
        return s.at(label.left + 1, label.top + 1) == 0 &&
               s.at(label.right - 1, label.bottom - 1) == 0;
    }));
    keep(screenshot(rig.name()), "cover-label-corner");
    key("Escape");
    result(pick);
}

// --- Window picks ------------------------------------------------------------------------------

TEST_F(AreaX11Test, WindowByTitleBarIsItsFrameByClientAreaItsClientRectangle) {
    startDisplay(true);
    const Window win = makeWindow(150, 120, 333, 201);
    ASSERT_TRUE(TestDisplay::waitFor([&] { return topLevel(win) != win; }))
        << "the window manager never framed the window";
    XSync(rig.display(), False);
    // Framing can go on after the reparenting, so the client must have the requested size before
    // its rectangle is taken as the expected result.
    ASSERT_TRUE(TestDisplay::waitFor([&] {
        const AreaRect c = rootRect(win);
        return c.width() == 333 && c.height() == 201;
    }));
    const AreaRect client = rootRect(win);
    const AreaRect frame = rootRect(topLevel(win));
    // A frame that starts higher than the client area means there is a title bar to point at,
    // which the second half of the test depends on.
    ASSERT_LT(frame.top, client.top);

    rig.warpPointer(client.left + 100, client.top + 100);
    const Screenshot before = screenshot(rig.name());
    auto pick = pickWindow();
    waitForStep(CoverMode::Window);
    rig.warpPointer(client.left + 101, client.top + 100);
    // The blinking outline round the client area, inverting what is there.
    EXPECT_TRUE(TestDisplay::waitFor([&] {
        const int x = client.left - 1, y = client.top + 50;
        return screenshot(rig.name()).at(x, y) == (~before.at(x, y) & 0xFFFFFF);
    })) << "no window outline";
    keep(screenshot(rig.name()), "cover-window");
    click();
    PickResult byClient = result(pick);
    EXPECT_EQ(byClient.outcome, PickOutcome::Picked) << byClient.message;
    EXPECT_EQ(byClient.rect, client);
    EXPECT_EQ(byClient.window, uint32_t(win));
    // The sizes are rounded down to multiples of 4: 333 becomes 332 and 201 becomes 200, while the
    // picked rectangle itself keeps the exact size.
    const StoredArea stored = storedArea(byClient.rect, true);
    EXPECT_EQ(stored.width, 332);
    EXPECT_EQ(stored.height, 200);

    // The title bar: the whole frame.
    rig.warpPointer(client.left + 100, (frame.top + client.top) / 2);
    pick = pickWindow();
    waitForStep(CoverMode::Window);
    click();
    PickResult byTitle = result(pick);
    EXPECT_EQ(byTitle.outcome, PickOutcome::Picked) << byTitle.message;
    EXPECT_EQ(byTitle.rect, frame);
}

TEST_F(AreaX11Test, WindowWithoutWindowManagerIsTheTopLevelUnderThePointer) {
    startDisplay(false);
    const Window low = makeWindow(50, 50, 300, 300);
    // Mapped second and so stacked on top. The point (250, 230) lies inside both windows, so the
    // result shows that the stacking order decides.
    const Window high = makeWindow(200, 200, 100, 80);
    (void)low;
    rig.warpPointer(250, 230);
    auto pick = pickWindow();
    waitForStep(CoverMode::Window);
    click();
    PickResult r = result(pick);
    EXPECT_EQ(r.outcome, PickOutcome::Picked) << r.message;
    EXPECT_EQ(r.window, uint32_t(high));
    EXPECT_EQ(r.rect, (AreaRect{200, 200, 300, 280}));
}

// --- Bad input -------------------------------------------------------------------------------

TEST_F(AreaX11Test, GrabbedPointerOrKeyboardFailsThePickCleanly) {
    startDisplay(false);
    showPattern();
    const Screenshot before = screenshot(rig.name());
    Display* d = rig.display();
    for (int which = 0; which < 2; ++which) {
        // A grab held by the test's connection makes the pick's own attempt on another connection
        // fail. The first round blocks the pointer and the second the keyboard. No input follows,
        // so the pick has to end by itself.
        const int status = which == 0
                               ? XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask,
                                              GrabModeAsync, GrabModeAsync, None, None, CurrentTime)
                               : XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync,
                                               GrabModeAsync, CurrentTime);
        ASSERT_EQ(status, GrabSuccess);
        XSync(d, False);
        auto pick = pickRectangle();
        PickResult r = result(pick);
        EXPECT_EQ(r.outcome, PickOutcome::Failed);
        EXPECT_NE(r.message.find(which == 0 ? "pointer" : "keyboard"), std::string::npos)
            << r.message;
        if (which == 0)
            XUngrabPointer(d, CurrentTime);
        else
            XUngrabKeyboard(d, CurrentTime);
        // The ungrab has no reply and could stay in Xlib's buffer; syncing makes sure that the
        // device is free before the next round and for the rest of the test.
        XSync(d, False);
        EXPECT_TRUE(TestDisplay::waitFor([&] { return screenshot(rig.name()).rgb == before.rgb; }));
    }
}

TEST_F(AreaX11Test, WindowClosedWhileHighlightedCancels) {
    startDisplay(false);
    const Window win = makeWindow(100, 100, 200, 150);
    rig.warpPointer(150, 150);
    auto pick = pickWindow();
    waitForStep(CoverMode::Window);
    rig.destroyWindow(win);
    XSync(rig.display(), False);
    // The click lands where the window was. The pick must not return the rectangle of a window
    // that is gone; it ends as cancelled and says why in its message.
    click();
    PickResult r = result(pick);
    EXPECT_EQ(r.outcome, PickOutcome::Cancelled);
    EXPECT_FALSE(r.message.empty());
}

// --- The frame window and the flashing outline -----------------------------------------------

engine::IndicatorTick tickFor(const StoredArea& a, engine::RecordingState state, bool blink,
                              int32_t grabs, int32_t w = 640, int32_t h = 480) {
    engine::IndicatorTick tick;
    tick.area = {a.startX, a.startY, a.width, a.height};
    tick.state = state;
    tick.showRect = true;
    tick.blinkRect = blink;
    tick.grabCount = grabs;
    tick.bounds = {0, 0, w, h};
    return tick;
}

TEST_F(AreaX11Test, FrameWindowIsARingRedRecordingBlackPausedAndLetsClicksThrough) {
    startDisplay(true);
    const Window below = makeWindow(100, 100, 300, 200);
    const Screenshot before = screenshot(rig.name());
    X11AreaIndicator indicator(rig.name());
    const StoredArea area{150, 140, 160, 100};
    indicator.recordingStarted({150, 140, 160, 100}, engine::RecordingState::Recording, true,
                               false);
    ASSERT_NE(indicator.frameWindow(), 0u);
    // The two calls are made as a pair, as they are round a grab: the tick places and colours the
    // frame, and afterGrab closes it. The result is polled because the drawing reaches the server
    // on the indicator's own connection.
    indicator.beforeGrab(tickFor(area, engine::RecordingState::Recording, false, 1));
    indicator.afterGrab();
    ASSERT_TRUE(
        TestDisplay::waitFor([&] { return screenshot(rig.name()).at(149, 200) == 0xFF0000; }));
    const Screenshot recording = screenshot(rig.name());
    keep(recording, "frame-recording");
    // Geometry: (x - 2, y - 2), W + 4 by H + 4.
    EXPECT_EQ(rootRect(Window(indicator.frameWindow())), (AreaRect{148, 138, 312, 242}));
    // The ring: inner pixel red, outer grey, the area inside and beyond unchanged.
    EXPECT_EQ(recording.at(149, 200), 0xFF0000u);
    EXPECT_EQ(recording.at(310, 200), 0xFF0000u);
    EXPECT_EQ(recording.at(200, 139), 0xFF0000u);
    EXPECT_EQ(recording.at(148, 200), 0x808080u);
    // Two opposite corners and a middle point of the area, then one point to the left of the ring
    // and one below it. A ring one pixel too thick on the inside would change the corners.
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {150, 140}, {230, 190}, {309, 239}, {147, 200}, {200, 243}}) {
        EXPECT_EQ(recording.at(x, y), before.at(x, y)) << x << "," << y;
    }
    // Paused: black.
    indicator.stateChanged(engine::RecordingState::Paused);
    ASSERT_TRUE(TestDisplay::waitFor([&] { return screenshot(rig.name()).at(149, 200) == 0; }));
    // BlinkRect on while recording: red on odd grab counts, white on even ones.
    indicator.stateChanged(engine::RecordingState::Recording);
    indicator.beforeGrab(tickFor(area, engine::RecordingState::Recording, true, 2));
    indicator.afterGrab();
    EXPECT_TRUE(
        TestDisplay::waitFor([&] { return screenshot(rig.name()).at(149, 200) == 0xFFFFFF; }));
    // A click inside the ring's hole reaches the window below.
    XSync(rig.display(), False);
    // Empties the queue first, so a press found afterwards can only come from the click made here.
    while (XPending(rig.display())) {
        XEvent e;
        XNextEvent(rig.display(), &e);
    }
    rig.warpPointer(230, 190);
    click();
    XEvent event{};
    EXPECT_TRUE(TestDisplay::waitFor([&] {
        return XCheckTypedWindowEvent(rig.display(), below, ButtonPress, &event) == True;
    })) << "the click in the hole did not reach the window below";
    // Moved with the area (panning).
    const StoredArea moved{200, 160, 160, 100};
    indicator.beforeGrab(tickFor(moved, engine::RecordingState::Recording, false, 3));
    indicator.afterGrab();
    EXPECT_TRUE(TestDisplay::waitFor([&] {
        // The new area starts at (200, 160) with the same size, so the window has to reach from
        // 198, 158 to 200 + 160 + 2 = 362 and 160 + 100 + 2 = 262.
        return rootRect(Window(indicator.frameWindow())) == AreaRect{198, 158, 362, 262};
    }));
    indicator.recordingStopped();
    EXPECT_EQ(indicator.frameWindow(), 0u);
    EXPECT_TRUE(TestDisplay::waitFor([&] { return screenshot(rig.name()).rgb == before.rgb; }))
        << "the frame left something on the screen: " << difference(screenshot(rig.name()), before);
}

TEST_F(AreaX11Test, FlashingOutlineShowsDuringTheTickOnly) {
    startDisplay(false);
    showPattern();
    const Screenshot before = screenshot(rig.name());
    X11AreaIndicator indicator(rig.name());
    indicator.recordingStarted({100, 100, 200, 150}, engine::RecordingState::Recording, true, true);
    // With blinking on from the start there is no frame window; the outline is drawn straight onto
    // the screen for the length of a tick instead.
    EXPECT_EQ(indicator.frameWindow(), 0u);
    // The erase is sent on the outline's own connection: wait for the server to get to it.
    const auto restored = [&] {
        return TestDisplay::waitFor([&] { return screenshot(rig.name()).rgb == before.rgb; });
    };
    const auto inverted = [&](const Screenshot& s, int x, int y) {
        return s.at(x, y) == (~before.at(x, y) & 0xFFFFFF);
    };
    // Thick while recording: 3 pixels just outside the area, nothing inside.
    const StoredArea area{100, 100, 200, 150};
    indicator.beforeGrab(tickFor(area, engine::RecordingState::Recording, true, 1));
    // Taken without polling: the outline has to be on the screen by the time beforeGrab returns.
    // Only the erase after afterGrab is waited for.
    const Screenshot during = screenshot(rig.name());
    indicator.afterGrab();
    keep(during, "outline-recording");
    EXPECT_TRUE(inverted(during, 97, 150));
    EXPECT_TRUE(inverted(during, 99, 150));
    // The left side covers x 97, 98 and 99, so 96 must be untouched. On the right the area ends at
    // 300, which makes 302 the outermost inverted column.
    EXPECT_FALSE(inverted(during, 96, 150));
    EXPECT_TRUE(inverted(during, 302, 200));
    EXPECT_EQ(during.at(100, 150), before.at(100, 150));
    EXPECT_EQ(during.at(299, 249), before.at(299, 249));
    EXPECT_TRUE(restored());
    // Thin while paused.
    indicator.beforeGrab(tickFor(area, engine::RecordingState::Paused, true, 1));
    const Screenshot paused = screenshot(rig.name());
    indicator.afterGrab();
    // The thin line is a single pixel with a gap to the area: 98 is inverted while 97 and 99 are
    // not, which tells it apart from the thick one.
    EXPECT_TRUE(inverted(paused, 98, 150));
    EXPECT_FALSE(inverted(paused, 97, 150));
    EXPECT_FALSE(inverted(paused, 99, 150));
    // The whole screen: no outline. Touching the left edge: the other three sides.
    indicator.beforeGrab(tickFor({0, 0, 640, 480}, engine::RecordingState::Recording, true, 1));
    EXPECT_EQ(screenshot(rig.name()).rgb, before.rgb);
    indicator.afterGrab();
    indicator.beforeGrab(tickFor({0, 100, 200, 150}, engine::RecordingState::Recording, true, 1));
    const Screenshot edge = screenshot(rig.name());
    indicator.afterGrab();
    // The area ends at x 200 and y 250, so the samples are the middle pixels of the three sides
    // that fit: 98 above, 201 to the right and 251 below. A left side would lie off the screen,
    // and column 0 belongs to the area and stays as it was.
    EXPECT_TRUE(inverted(edge, 50, 98));
    EXPECT_TRUE(inverted(edge, 201, 150));
    EXPECT_TRUE(inverted(edge, 50, 251));
    EXPECT_EQ(edge.at(0, 150), before.at(0, 150));
    indicator.recordingStopped();
    EXPECT_TRUE(restored());
}

}  // namespace

// --- Through the recorder ----------------------------------------------------------------------

namespace recording {

using engine::test::decodeFramesBgra;

// Hands every call on to the real indicator and, after each tick has placed the frame, reads
// back from the server where the frame window is, on a connection of its own (ticks run on the
// capture thread).
class WatchedIndicator final : public engine::AreaIndicator {
public:
    // The second connection lets the check ask the server on the capture thread without sharing
    // the rig's Xlib display with the test thread.
    explicit WatchedIndicator(const std::string& display)
        : m_real(display), m_conn(xcb_connect(display.c_str(), nullptr)) {}
    ~WatchedIndicator() override { xcb_disconnect(m_conn); }

    void recordingStarted(const engine::IndicatorArea& area, engine::RecordingState state,
                          bool showRect, bool blinkRect) override {
        m_real.recordingStarted(area, state, showRect, blinkRect);
    }
    void stateChanged(engine::RecordingState state) override { m_real.stateChanged(state); }
    void beforeGrab(const engine::IndicatorTick& tick) override {
        // The real indicator goes first, so the geometry read below is the one in force for the
        // grab that follows.
        m_real.beforeGrab(tick);
        const StoredArea area{tick.area.x, tick.area.y, tick.area.width, tick.area.height};
        {
            // Ticks add positions on the capture thread while the test thread may call areas(), so
            // the vector is locked; the counters are atomic for the same reason.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_areas.emplace_back(area.startX, area.startY);
        }
        ++m_ticks;
        if (tick.moved) ++m_moves;
        const uint32_t frame = m_real.frameWindow();
        // Without a frame window there is nothing to place, so misplaced() says something only
        // about recordings that show the frame.
        if (frame == 0) return;
        const AreaRect wanted = frameWindowRect(area);
        // The move may still be on its way on the other connection, so the position is asked for
        // up to a second before the tick counts as misplaced. The coordinates count from the
        // parent, which is the root here because these tests run without a window manager.
        const bool placed = TestDisplay::waitFor(
            [&] {
                xcb_get_geometry_reply_t* g =
                    xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, frame), nullptr);
                if (!g) return false;
                const AreaRect at{g->x, g->y, g->x + g->width, g->y + g->height};
                std::free(g);
                return at == wanted;
            },
            std::chrono::seconds(1));
        if (!placed) ++m_misplaced;
    }
    void afterGrab() override { m_real.afterGrab(); }
    void recordingStopped() override { m_real.recordingStopped(); }

    int ticks() const { return m_ticks; }
    int moves() const { return m_moves; }
    int misplaced() const { return m_misplaced; }
    // Returns a copy made under the lock, with repeated positions merged, so ticks that didn't
    // move the area add nothing.
    std::set<std::pair<int32_t, int32_t>> areas() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {m_areas.begin(), m_areas.end()};
    }

private:
    X11AreaIndicator m_real;
    xcb_connection_t* m_conn;
    std::atomic<int> m_ticks{0};
    std::atomic<int> m_moves{0};
    std::atomic<int> m_misplaced{0};
    std::mutex m_mutex;
    std::vector<std::pair<int32_t, int32_t>> m_areas;
};

// Pixels of a recorded frame (top-down B, G, R, A) that are not the pattern at the area (x, y).
int notThePattern(const std::vector<uint8_t>& frame, int32_t x, int32_t y, int32_t w, int32_t h) {
    int wrong = 0;
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
            const uint8_t* p = frame.data() + (size_t(j) * size_t(w) + size_t(i)) * 4;
            const uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            wrong += rgb != zentrel::testing::patternRgb(x + i, y + j) ? 1 : 0;
        }
    }
    return wrong;
}

class AreaRecordingTest : public AreaX11Test {
protected:
    static constexpr int32_t W = 200;
    static constexpr int32_t H = 150;

    // Only prepares settings; the display is started by the test itself. The recorded area is 200
    // by 150 at (100, 100), so it ends at x 300 and y 250, and the tests change the capture
    // settings between recordings.
    void SetUp() override {
        start.aviFileName = folder.text() + "/clip.avi";
        start.width = W;
        start.height = H;
        start.fps = 15;
        start.fpsPlay = 15;
        // Uncompressed frames, so the decoded pixels can be compared exactly; a lossy codec would
        // make the pattern comparisons fail.
        start.compressor = FourCCDib;
        capture.startX = 100;
        capture.startY = 100;
        // The pointer may stand inside the area, and a drawn cursor would spoil the comparison
        // with the pattern.
        capture.recordCursor = false;
    }

    // Records with the indicator the settings ask for; `during` runs while it records.
    std::string record(engine::AreaIndicator& indicator,
                       const std::function<void(engine::HeadlessRecording&)>& during) {
        engine::test::XTestPlatform platform(
            rig.name(), [](const std::string& path) -> std::unique_ptr<engine::RecordingOutput> {
                return std::make_unique<engine::AviRecordingOutput>(path);
            });
        // Kept in the fixture, not in a local variable, so that `during` can read the settings
        // back while the recording runs. The current start and capture values are used, so a test
        // sets them before it calls record().
        settings = std::make_unique<engine::OwnRecorderSettings>(start, capture);
        engine::HeadlessRecording rec(platform, *settings, false);
        // Set before the start, so the indicator hears recordingStarted as well as the ticks.
        rec.recorder().setAreaIndicator(&indicator);
        EXPECT_TRUE(rec.start());
        during(rec);
        const engine::RecordingResult result = rec.stop();
        // The first message is read only when the check fails, and then the list isn't empty.
        EXPECT_TRUE(rec.host().messages().empty()) << rec.host().messages().front();
        EXPECT_GT(result.frameCount, 5);
        return result.fileName;
    }

    zentrel::test::TempFolder folder;
    engine::StartSettings start = engine::defaultStartSettings();
    engine::CaptureSettings capture = engine::defaultCaptureSettings();
    std::unique_ptr<engine::OwnRecorderSettings> settings;
};

TEST_F(AreaRecordingTest, FrameAndOutlineShowOnTheScreenButNeverInTheRecordedFrames) {
    startDisplay(false);
    showPattern();
    const Screenshot before = screenshot(rig.name());
    // Lets the recording run while it looks, with a new screenshot for each look, and gives up
    // after five seconds.
    const auto shows = [&](engine::HeadlessRecording& rec, auto condition) {
        return rec.runUntil([&] { return condition(screenshot(rig.name())); },
                            std::chrono::seconds(5));
    };
    const auto inverted = [&](const Screenshot& s, int x, int y) {
        return s.at(x, y) == (~before.at(x, y) & 0xFFFFFF);
    };

    // Without an indicator: the frames are the pattern.
    WatchedIndicator none(rig.name());
    const std::string plain =
        record(none, [](engine::HeadlessRecording& rec) { rec.runFor(std::chrono::seconds(1)); });
    const auto plainFrames = decodeFramesBgra(plain, W, H);
    ASSERT_FALSE(plainFrames.empty());
    // The first plain frame is the reference for the other two recordings, so it is compared with
    // the pattern before anything relies on it.
    EXPECT_EQ(notThePattern(plainFrames.front(), 100, 100, W, H), 0);

    // The frame window: red while recording, black while paused, red again.
    capture.showRect = true;
    WatchedIndicator framed(rig.name());
    const std::string withFrame = record(framed, [&](engine::HeadlessRecording& rec) {
        // (99, 150) is the inner ring pixel just left of the area. After resuming, (200, 250) is
        // looked at instead, the first row below the area, so another side of the ring is seen
        // too.
        EXPECT_TRUE(shows(rec, [](const Screenshot& s) { return s.at(99, 150) == 0xFF0000; }))
            << "no red frame while recording";
        keep(screenshot(rig.name()), "recording-frame");
        rec.recorder().pauseRecording();
        EXPECT_TRUE(shows(rec, [](const Screenshot& s) { return s.at(99, 150) == 0; }))
            << "no black frame while paused";
        keep(screenshot(rig.name()), "recording-frame-paused");
        rec.recorder().resumeRecording();
        EXPECT_TRUE(shows(rec, [](const Screenshot& s) { return s.at(200, 250) == 0xFF0000; }));
        // Records on with the frame visible, so the file has plenty of frames into which it could
        // have slipped.
        rec.runFor(std::chrono::seconds(1));
    });
    EXPECT_EQ(framed.misplaced(), 0);

    // The flashing outline: thick while recording, thin while paused.
    capture.blinkRect = true;
    WatchedIndicator flashing(rig.name());
    const std::string withOutline = record(flashing, [&](engine::HeadlessRecording& rec) {
        EXPECT_TRUE(shows(rec, [&](const Screenshot& s) {
            return inverted(s, 97, 150) && inverted(s, 99, 150) && inverted(s, 302, 200);
        })) << "no thick outline while recording";
        rec.recorder().pauseRecording();
        EXPECT_TRUE(shows(rec, [&](const Screenshot& s) {
            return inverted(s, 98, 150) && !inverted(s, 97, 150) && !inverted(s, 99, 150);
        })) << "no thin outline while paused";
        rec.recorder().resumeRecording();
        rec.runFor(std::chrono::seconds(1));
    });

    for (const std::string& file : {withFrame, withOutline}) {
        const auto frames = decodeFramesBgra(file, W, H);
        ASSERT_FALSE(frames.empty()) << file;
        for (size_t f = 0; f < frames.size(); ++f) {
            // The screen under the area doesn't change, so each frame must equal the reference
            // byte for byte. One indicator pixel in one frame would fail here.
            EXPECT_EQ(frames[f], plainFrames.front()) << file << " frame " << f;
        }
    }
    EXPECT_TRUE(TestDisplay::waitFor([&] { return screenshot(rig.name()).rgb == before.rgb; }))
        << "a recording left its indicator on the screen";
}

TEST_F(AreaRecordingTest, WithPanningTheFrameFollowsTheAreaOnEveryTick) {
    startDisplay(false);
    showPattern();
    const Screenshot before = screenshot(rig.name());
    capture.showRect = true;
    capture.panLocked = true;
    // The pointer stands still before the recording starts, so the steps below are measured from
    // (300, 250) while the area is at (100, 100).
    rig.warpPointer(300, 250);
    WatchedIndicator watched(rig.name());
    const std::string file = record(watched, [&](engine::HeadlessRecording& rec) {
        // A few ticks have to pass first, so that panning has taken the starting position before
        // the pointer moves.
        ASSERT_TRUE(rec.runUntil([&] { return watched.ticks() > 2; }, std::chrono::seconds(5)));
        // The pointer moves right and down in steps; the area follows it by as much.
        for (int step = 1; step <= 8; ++step) {
            // After the eighth step the pointer is at (436, 322) and the area at (236, 172), which
            // ends at 436 and 322. It stays inside the 640 by 480 pattern, so no step is cut short
            // at an edge.
            rig.warpPointer(300 + 17 * step, 250 + 9 * step);
            EXPECT_TRUE(rec.runUntil(
                [&] {
                    // Panning writes the new origin to the recorder's settings, so they show when
                    // a step has been taken. Waiting here keeps two steps from merging into one
                    // move.
                    const engine::CaptureSettings now = settings->captureSettings();
                    return now.startX == 100 + 17 * step && now.startY == 100 + 9 * step;
                },
                std::chrono::seconds(5)))
                << "the area did not pan at step " << step;
        }
        rec.runFor(std::chrono::milliseconds(300));
    });
    // One move at least for each of the eight steps. The next check wants ticks without a move as
    // well, so the placement is tested for a resting area too.
    EXPECT_GE(watched.moves(), 8);
    EXPECT_GT(watched.ticks(), watched.moves());
    EXPECT_EQ(watched.misplaced(), 0) << "the frame was not round the area after a tick";
    // Every frame is the pattern at one of the areas the ticks saw: no frame, no leftovers of
    // a frame that was moved away.
    const auto areas = watched.areas();
    const auto frames = decodeFramesBgra(file, W, H);
    ASSERT_FALSE(frames.empty());
    std::set<std::pair<int32_t, int32_t>> recorded;
    for (size_t f = 0; f < frames.size(); ++f) {
        bool found = false;
        // Which tick a frame belongs to isn't known, so the positions are tried until one matches
        // in full. A frame taken with the ring in it, or halfway through a move, matches none.
        for (const auto& [x, y] : areas) {
            if (notThePattern(frames[f], x, y, W, H) == 0) {
                recorded.emplace(x, y);
                found = true;
                break;
            }
        }
        EXPECT_TRUE(found) << "frame " << f << " is not the pattern at any area of a tick";
    }
    // The starting position and the eight steps make nine, so the file must hold at least one
    // frame from each stop, not just from the last.
    EXPECT_GE(recorded.size(), 9u);
    EXPECT_TRUE(TestDisplay::waitFor([&] { return screenshot(rig.name()).rgb == before.rgb; }))
        << "the frame left something on the screen: " << difference(screenshot(rig.name()), before);
}

}  // namespace recording
