// The first-argument commands -pick and -pickwindow: the user chooses the recorded area on the
// screen, and it is stored as the area of the next recording.

#include <QGuiApplication>
#include <cstdio>

#include "app/CZentrelApp.h"
#include "area/AreaGeometry.h"
#include "area/x11/AreaPicker.h"
#include "session/SessionAreaPicker.h"

namespace zentrel {

std::optional<int> CZentrelApp::runPickCommand() {
    const std::string& command = m_arguments[0];
    const bool window = command == "-pickwindow";
    if (!window && command != "-pick") return std::nullopt;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "Zentrel: %s: there is no display to pick an area on.\n",
                     command.c_str());
        return 1;
    }
    const area::CursorBitmap cursor = SessionAreaPicker::crossCursor();
    const area::CursorBitmap* shown = cursor.argb.empty() ? nullptr : &cursor;
    const area::PickResult result = window ? area::AreaPicker::PickWindow("", shown)
                                           : area::AreaPicker::PickRectangle("", shown);
    switch (result.outcome) {
        case area::PickOutcome::Picked:
            break;
        case area::PickOutcome::Failed:
            std::fprintf(stderr,
                         "Zentrel: %s: the pick could not run: %s; the area is unchanged.\n",
                         command.c_str(), result.message.c_str());
            return 1;
        default:
            std::printf("The pick was cancelled%s%s; the area is unchanged.\n",
                        result.message.empty() ? "" : ": ", result.message.c_str());
            std::fflush(stdout);
            return 1;
    }
    const area::StoredArea stored = area::storedArea(result.rect, m_settings.SizeMult4 != 0);
    // A 1- or 2-pixel pick rounds to nothing: no recording could use it.
    if (stored.width <= 0 || stored.height <= 0) {
        std::printf(
            "The pick was cancelled: the area %dx%d at (%d, %d) rounds to %dx%d, which "
            "is too small to record; the area is unchanged.\n",
            result.rect.width(), result.rect.height(), result.rect.left, result.rect.top,
            stored.width, stored.height);
        std::fflush(stdout);
        return 1;
    }
    m_settings.StartX = stored.startX;
    m_settings.StartY = stored.startY;
    m_settings.Width = stored.width;
    m_settings.Height = stored.height;
    if (!m_persistence.SaveState()) {
        std::fprintf(stderr, "Zentrel: %s: the chosen area could not be saved.\n", command.c_str());
        return 1;
    }
    std::printf("%dx%d at (%d, %d)\n", stored.width, stored.height, stored.startX, stored.startY);
    std::fflush(stdout);
    return 0;
}

}  // namespace zentrel
