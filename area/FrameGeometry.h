#pragma once

#include <cstdint>
#include <vector>

#include "area/AreaGeometry.h"

namespace zentrel::area {

// Where the recorded-area indicators go for the area (x, y, width, height) in root pixels. The
// frame window and the flashing outline lie wholly outside the area, so neither is ever part of
// a recorded frame.

// The frame window: 2 pixels outside the area all round.
AreaRect frameWindowRect(const StoredArea& area);
// Its shape, in window pixels: a ring 2 pixels wide (the window's rectangle less the area).
std::vector<AreaRect> frameRing(const StoredArea& area);
// The part painted in the state colour, in window pixels: the window less one pixel all round.
AreaRect framePaintRect(const StoredArea& area);

// The frame's colour: red while recording, black while paused; with BlinkRect, red on odd grab
// counts and white on even ones while recording.
enum class FrameColour { Black = 0, Red, White };
enum class IndicatedState { Idle = 0, Recording = 1, Paused = 2 };
FrameColour frameColour(IndicatedState state, bool blinkRect, int32_t grabCount);

// The flashing outline round the area, clipped to `screen` (the bounds panning keeps to): 3
// pixels wide while recording, one while paused. Empty when the outline rectangle lies outside
// the screen on all four sides at once (a full-screen area), and when nothing of it is on the
// screen; an area touching one edge keeps the other sides.
std::vector<AreaRect> flashingOutline(const StoredArea& area, IndicatedState state,
                                      const AreaRect& screen);
// The same into `bands`, which keeps its capacity: the capture thread draws the outline on
// every tick and allocates nothing for it once `bands` holds four.
void flashingOutline(const StoredArea& area, IndicatedState state, const AreaRect& screen,
                     std::vector<AreaRect>& bands);

}  // namespace zentrel::area
