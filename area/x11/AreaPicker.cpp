/*
 * Runs a whole pick on one cover window and turns the step numbers into a PickResult: 0 is a
 * failure, another even number a cancel, an odd number an accept. The two steps for a rectangle
 * share one cover, so the screen copy and the input grab last from the first corner to the second.
 * The rectangle is read while the cover still exists.
 */
#include "area/x11/AreaPicker.h"

#include <memory>

#include "area/x11/CCoverWin.h"

namespace zentrel::area {

namespace {

PickResult failed(const std::string& message) {
    return {PickOutcome::Failed, {}, 0, message};
}

}  // namespace

PickResult AreaPicker::PickRectangle(const std::string& displayName, const CursorBitmap* cursor) {
    std::string error;
    std::unique_ptr<CCoverWin> cover = CCoverWin::create(displayName, cursor, &error);
    if (!cover) return failed(error);
    int32_t result = cover->runStep(CoverMode::Crosshair, &error);
    // Zero is tested before the parity: it is even too, and would pass for a cancel with its error
    // text lost.
    if (result == 0) return failed(error);
    if (result % 2 == 0) return {PickOutcome::Cancelled, {}, 0, {}};
    // The second step's anchor is where the first was accepted: the pointer is still there.
    result = cover->runStep(CoverMode::Rectangle, &error);
    if (result == 0) return failed(error);
    if (result % 2 == 0) return {PickOutcome::Cancelled, {}, 0, {}};
    return {PickOutcome::Picked, cover->resultRect(), 0, {}};
}

PickResult AreaPicker::PickWindow(const std::string& displayName, const CursorBitmap* cursor) {
    std::string error;
    std::unique_ptr<CCoverWin> cover = CCoverWin::create(displayName, cursor, &error);
    if (!cover) return failed(error);
    const int32_t result = cover->runStep(CoverMode::Window, &error);
    if (result == 0) return failed(error);
    if (result % 2 == 0) return {PickOutcome::Cancelled, {}, 0, {}};
    // The step can be accepted before the pointer has been over a window, for instance on a bare
    // desktop.
    if (!cover->windowUnderPointer()) {
        return {PickOutcome::Cancelled, {}, 0, "no window was found under the pointer"};
    }
    // A window that closed while it was highlighted is no area to record.
    if (!cover->pickedWindowShown()) {
        return {PickOutcome::Cancelled, {}, 0, "the window closed before it was picked"};
    }
    return {PickOutcome::Picked, cover->resultRect(), cover->windowUnderPointer(), {}};
}

}  // namespace zentrel::area
