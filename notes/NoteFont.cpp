/*
 * Translates stored font records and packed colours to Qt's types and back. Each font direction
 * starts from a base and overwrites only what the other side defines: toQFont starts from the
 * desktop font, fromQFont from the record to keep. A positive cell height does not survive the
 * round trip, because fromQFont writes a negative character height.
 */
#include "notes/NoteFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>

namespace zentrel::notes {

QFont NoteFont::toQFont(const LogFontRecord& record, const QFont& desktopFont) {
    QFont font = desktopFont;
    const QString face = QString::fromUtf8(record.faceNameText().c_str());
    // The record keeps the face it named, so a machine that has it shows it again.
    if (!face.isEmpty() && QFontDatabase::hasFamily(face)) font.setFamily(face);
    // A height of -16 gives 16 pixels; 0 leaves the desktop font's size.
    if (record.height < 0) {
        font.setPixelSize(std::clamp(-record.height, 1, 2000));
    } else if (record.height > 0) {
        // The cell height includes the internal leading: scale the character size to fit it.
        font.setPixelSize(std::clamp(record.height, 1, 2000));
        // If height 20 gives a 25-pixel cell, the size becomes 20 * 20 / 25 = 16. The division
        // rounds down, hence the minimum of 1.
        const int cell = QFontMetrics(font).height();
        if (cell > record.height) {
            font.setPixelSize(std::max(1, record.height * record.height / cell));
        }
    }
    // Weight 0 means unspecified here and keeps the desktop font's weight.
    if (record.weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(record.weight, 1, 1000)));
    font.setItalic(record.italic != 0);
    font.setUnderline(record.underline != 0);
    font.setStrikeOut(record.strikeOut != 0);
    return font;
}

LogFontRecord NoteFont::fromQFont(const QFont& font, const LogFontRecord& keep) {
    LogFontRecord record = keep;
    const QFontInfo info(font);
    int pixels = font.pixelSize();
    // A font sized in points reports -1 pixels, so the resolved font's size is used.
    if (pixels <= 0) pixels = info.pixelSize();
    record.height = -std::max(1, pixels);
    record.width = 0;
    record.weight = font.weight();
    record.italic = font.italic() ? 1 : 0;
    record.underline = font.underline() ? 1 : 0;
    record.strikeOut = font.strikeOut() ? 1 : 0;
    record.setFaceName(font.family().toStdString());
    return record;
}

QColor NoteFont::colour(uint32_t stored) {
    return QColor(static_cast<int>(stored & 0xFF), static_cast<int>(stored >> 8 & 0xFF),
                  static_cast<int>(stored >> 16 & 0xFF));
}

// Red 255, green 128, blue 0 gives 0x80FF; alpha is dropped.
uint32_t NoteFont::stored(const QColor& colour) {
    return static_cast<uint32_t>(colour.red()) | static_cast<uint32_t>(colour.green()) << 8 |
           static_cast<uint32_t>(colour.blue()) << 16;
}

}  // namespace zentrel::notes
