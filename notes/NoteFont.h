#pragma once

#include <QColor>
#include <QFont>

#include "notes/LogFontRecord.h"

namespace zentrel::notes {

// Between the stored font record and Qt's fonts. UI thread.
class NoteFont {
public:
    // The record as a Qt font: face (the desktop's font in place of a face this machine lacks),
    // height in the logical-font convention (negative: the character height in pixels,
    // positive: the cell height), weight, italic, underline and strike-out.
    static QFont toQFont(const LogFontRecord& record, const QFont& desktopFont);
    // A Qt font as a record; the fields Qt has no idea of (character set, precisions, quality,
    // pitch and family) are taken from `keep`.
    static LogFontRecord fromQFont(const QFont& font, const LogFontRecord& keep = {});

    // A stored colour (red in the low byte) and back.
    static QColor colour(uint32_t stored);
    static uint32_t stored(const QColor& colour);
};

}  // namespace zentrel::notes
