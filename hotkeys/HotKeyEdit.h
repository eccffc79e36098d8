#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "hotkeys/HotKeyDescription.h"

class QKeyEvent;
class QLineEdit;

namespace zentrel::hotkeys {

// The hot-key entry field: it takes over a line edit of the dialog template, catches every key
// typed into it and shows the modifiers while they are held, then the key with its modifiers.
// A key with no modifier or with Shift alone becomes Ctrl+Shift+key; Backspace and Delete
// clear it to "no key". UI thread.
class HotKeyEdit : public QObject {
    Q_OBJECT
public:
    HotKeyEdit(QLineEdit* field, ModifierTexts texts);

    // Entry-field modifier bits (Shift 1, Ctrl 2, Alt 4).
    void setHotKey(uint32_t virtualKey, uint32_t controlModifiers);
    uint32_t virtualKey() const { return m_virtualKey; }
    uint32_t modifiers() const { return m_modifiers; }

    // The virtual-key code of a key event: from the X keysym where the platform gives one,
    // else from Qt's key (keypad keys by their keypad flag).
    static uint32_t virtualKeyOf(const QKeyEvent& event);
    // The key-message data of a key event (never 0).
    static uint32_t keyDataOf(const QKeyEvent& event);

signals:
    // A key other than Enter went down in the field, with its key-message data.
    void keyTyped(uint32_t keyData);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(uint32_t heldModifiers);

    QLineEdit* m_field;
    ModifierTexts m_texts;
    uint32_t m_virtualKey = 0;
    uint32_t m_modifiers = 0;
};

}  // namespace zentrel::hotkeys
