#pragma once

#include <thread>

#include "TestDisplay.h"

namespace zentrel::test {

// Plays the user of a rectangle pick from a thread of its own while the program under test
// blocks in the pick: waits for the cover window's first step, clicks the first corner, waits
// for the rubber band, clicks the second. Gives up when the cover does not come. The display's
// connection is the driver's until it is joined.
class CoverPickDriver {
public:
    CoverPickDriver(zentrel::testing::TestDisplay& display, int x1, int y1, int x2, int y2);
    ~CoverPickDriver();
    CoverPickDriver(const CoverPickDriver&) = delete;
    CoverPickDriver& operator=(const CoverPickDriver&) = delete;

    // Waits for the thread; true when both corners were clicked.
    bool join();

private:
    void run(int x1, int y1, int x2, int y2);
    bool coverAtStep(unsigned long step);

    zentrel::testing::TestDisplay& m_display;
    bool m_done = false;
    std::thread m_thread;
};

}  // namespace zentrel::test
