/*
 * Runs a pick on the cover window and reduces its outcome to a usable rectangle or nothing. Both
 * public picks share pick(), which builds the crosshair anew each time and reads the rounding
 * setting only after the user has chosen, through a reference that must stay valid as long as this
 * object.
 */
#include "session/SessionAreaPicker.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include "area/AreaGeometry.h"
#include "area/x11/AreaPicker.h"
#include "outside/ZenRes.h"

namespace zentrel {

SessionAreaPicker::SessionAreaPicker(const RecordingSettings& settings,
                                     std::function<void(const std::string&)> tell)
    : m_settings(settings), m_tell(std::move(tell)) {}

area::CursorBitmap SessionAreaPicker::crossCursor() {
    area::CursorBitmap bitmap;
    const QCursor cursor = ZenRes::cursor("CROSSCUR");
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // The bitmap returned here has no pixels, which pick() recognises and passes on as a null
    // cursor.
    if (image.isNull()) return bitmap;
    bitmap.width = image.width();
    bitmap.height = image.height();
    // Qt uses a negative hot spot to mean the centre of the pixmap, so a 32 pixel wide image gets
    // 16.
    bitmap.hotX = cursor.hotSpot().x() < 0 ? image.width() / 2 : cursor.hotSpot().x();
    bitmap.hotY = cursor.hotSpot().y() < 0 ? image.height() / 2 : cursor.hotSpot().y();
    bitmap.argb.reserve(size_t(bitmap.width) * size_t(bitmap.height));
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        bitmap.argb.insert(bitmap.argb.end(), row, row + image.width());
    }
    return bitmap;
}

std::optional<Rect> SessionAreaPicker::PickRectangle() {
    return pick(false);
}

std::optional<Rect> SessionAreaPicker::PickWindow() {
    return pick(true);
}

std::optional<Rect> SessionAreaPicker::pick(bool window) {
    const area::CursorBitmap cursor = crossCursor();
    // Points into the local `cursor`, which therefore has to live until the pick returns.
    const area::CursorBitmap* shown = cursor.argb.empty() ? nullptr : &cursor;
    const area::PickResult result = window ? area::AreaPicker::PickWindow("", shown)
                                           : area::AreaPicker::PickRectangle("", shown);
    if (result.outcome == area::PickOutcome::Failed) {
        if (m_tell) {
            m_tell("The area could not be chosen on the screen: " + result.message +
                   ". The recorded area is unchanged.");
        }
        return std::nullopt;
    }
    if (result.outcome != area::PickOutcome::Picked) return std::nullopt;
    // A 1- or 2-pixel pick rounds to nothing, which no recording could use.
    const area::StoredArea stored = area::storedArea(result.rect, m_settings.SizeMult4 != 0);
    if (stored.width <= 0 || stored.height <= 0) return std::nullopt;
    // The rectangle goes back as picked; the rounded size served only for the test above.
    return Rect{result.rect.left, result.rect.top, result.rect.right, result.rect.bottom};
}

}  // namespace zentrel
