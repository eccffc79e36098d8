#include "CoverPickDriver.h"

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
    return m_display.topLevelHasCardinal("_ZENTREL_COVER_STEP", step);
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
