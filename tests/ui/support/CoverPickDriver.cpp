#include "CoverPickDriver.h"

// Xlib last: its macros would rename names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zentrel::test {

CoverPickDriver::CoverPickDriver(zentrel::testing::TestDisplay& display, int x1, int y1, int x2,
                                 int y2)
    : m_display(display), m_thread([=, this] { run(x1, y1, x2, y2); }) {}

CoverPickDriver::~CoverPickDriver() {
    join();
}

bool CoverPickDriver::join() {
    if (m_thread.joinable()) m_thread.join();
    return m_done;
}

// The cover window says which step of the pick it is in: 2 for the first corner, 1 for the
// rubber band.
bool CoverPickDriver::coverAtStep(unsigned long step) {
    Display* d = m_display.display();
    const Atom atom = XInternAtom(d, "_ZENTREL_COVER_STEP", False);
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
            found = count == 1 && *reinterpret_cast<unsigned long*>(data) == step;
            XFree(data);
        }
    }
    if (children) XFree(children);
    return found;
}

void CoverPickDriver::run(int x1, int y1, int x2, int y2) {
    using zentrel::testing::TestDisplay;
    if (!TestDisplay::waitFor([&] { return coverAtStep(2); })) return;
    m_display.warpPointer(x1, y1);
    m_display.pressButton(1);
    m_display.releaseButton(1);
    if (!TestDisplay::waitFor([&] { return coverAtStep(1); })) return;
    m_display.warpPointer(x2, y2);
    m_display.pressButton(1);
    m_display.releaseButton(1);
    m_done = true;
}

}  // namespace zentrel::test
