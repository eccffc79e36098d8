/*
 * Turns a line edit into a hot-key field by filtering its events. A key press is translated to a
 * virtual-key code, from the keypad flag, the X keysym or Qt's key in that order, and stored with
 * its modifiers after the entry rules. Presses and releases of modifiers change only the displayed
 * text, never the stored pair. Enter is left to the dialog throughout.
 */
#include "hotkeys/HotKeyEdit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <array>

#include "hotkeys/HotKeyModifiers.h"
#include "hotkeys/KeyMessageData.h"
#include "hotkeys/VirtualKeys.h"

namespace zentrel::hotkeys {

namespace {

uint32_t heldOf(Qt::KeyboardModifiers modifiers) {
    uint32_t out = 0;
    if (modifiers & Qt::ShiftModifier) out |= controlmod::Shift;
    if (modifiers & Qt::ControlModifier) out |= controlmod::Ctrl;
    if (modifiers & Qt::AltModifier) out |= controlmod::Alt;
    return out;
}

// The modifier a modifier key stands for; the event's own modifiers may still lack it (X
// reports the state from before the press).
uint32_t modifierOfKey(int key) {
    if (key == Qt::Key_Shift) return controlmod::Shift;
    if (key == Qt::Key_Control) return controlmod::Ctrl;
    if (key == Qt::Key_Alt) return controlmod::Alt;
    return 0;
}

// Meta, AltGr and Super count as modifiers here although heldOf() has no bit for them: pressed
// alone they store nothing and the field goes on showing the current hot key.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R;
}

struct QtKey {
    int key;
    uint32_t virtualKey;
};
// Last resort of virtualKeyOf(), for keys that neither the keysym nor the letter, digit and F-key
// ranges have settled.
constexpr std::array QtKeys{
    QtKey{Qt::Key_Space, vk::Space},   QtKey{Qt::Key_Tab, vk::Tab},
    QtKey{Qt::Key_Pause, vk::Pause},   QtKey{Qt::Key_Print, vk::Snapshot},
    QtKey{Qt::Key_Insert, vk::Insert}, QtKey{Qt::Key_Delete, vk::Delete},
    QtKey{Qt::Key_Home, vk::Home},     QtKey{Qt::Key_End, vk::End},
    QtKey{Qt::Key_PageUp, vk::Prior},  QtKey{Qt::Key_PageDown, vk::Next},
    QtKey{Qt::Key_Left, vk::Left},     QtKey{Qt::Key_Up, vk::Up},
    QtKey{Qt::Key_Right, vk::Right},   QtKey{Qt::Key_Down, vk::Down},
    QtKey{Qt::Key_Escape, vk::Escape}, QtKey{Qt::Key_Backspace, vk::Back},
    QtKey{Qt::Key_Semicolon, 0xBA},    QtKey{Qt::Key_Equal, 0xBB},
    QtKey{Qt::Key_Comma, 0xBC},        QtKey{Qt::Key_Minus, 0xBD},
    QtKey{Qt::Key_Period, 0xBE},       QtKey{Qt::Key_Slash, 0xBF},
    QtKey{Qt::Key_QuoteLeft, 0xC0},    QtKey{Qt::Key_BracketLeft, 0xDB},
    QtKey{Qt::Key_Backslash, 0xDC},    QtKey{Qt::Key_BracketRight, 0xDD},
    QtKey{Qt::Key_Apostrophe, 0xDE},
};

}  // namespace

// The field is the QObject parent, so it deletes this object along with itself.
HotKeyEdit::HotKeyEdit(QLineEdit* field, ModifierTexts texts)
    : QObject(field), m_field(field), m_texts(std::move(texts)) {
    // Read-only keeps the line edit from inserting typed characters; the text comes from show()
    // alone.
    m_field->setReadOnly(true);
    m_field->installEventFilter(this);
    show(0);
}

// Takes the pair as given: the entry rules are not applied and keyTyped is not emitted.
void HotKeyEdit::setHotKey(uint32_t virtualKey, uint32_t controlModifiers) {
    m_virtualKey = virtualKey;
    m_modifiers = controlModifiers;
    show(0);
}

uint32_t HotKeyEdit::virtualKeyOf(const QKeyEvent& event) {
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    if (keypad) {
        // The keypad has to be settled before the plain ranges: Key_5 with the keypad flag gives
        // Numpad0 + 5, while the digit range below would give '5'.
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return vk::Numpad0 + (key - Qt::Key_0);
        if (key == Qt::Key_Asterisk) return vk::Multiply;
        if (key == Qt::Key_Plus) return vk::Add;
        if (key == Qt::Key_Minus) return vk::Subtract;
        if (key == Qt::Key_Period || key == Qt::Key_Comma) return vk::Decimal;
        if (key == Qt::Key_Slash) return vk::Divide;
    }
    if (const uint32_t fromKeysym = virtualKeyForKeysym(event.nativeVirtualKey())) {
        return fromKeysym;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    // Both sides number the F-keys in sequence, so Key_F5 gives F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vk::F1 + (key - Qt::Key_F1);
    for (const QtKey& entry : QtKeys) {
        if (entry.key == key) return entry.virtualKey;
    }
    return 0;
}

uint32_t HotKeyEdit::keyDataOf(const QKeyEvent& event) {
    KeyStroke stroke;
    stroke.scanCode = scanCodeOfKeycode(event.nativeScanCode());
    const VirtualKeyInfo* info = findVirtualKey(virtualKeyOf(event));
    // A key without a table row counts as not extended.
    stroke.extended = info && info->extended;
    stroke.altDown = event.modifiers() & Qt::AltModifier;
    stroke.wasDown = event.isAutoRepeat();
    return keyMessageData(stroke);
}

bool HotKeyEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_field) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Every key is ours while the field has the focus, Escape and Tab too.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary press instead of firing a
        // shortcut. Enter is left out so that it can still reach the dialog.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) event->accept();
        return false;
    }
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The released key may still be among the event's modifiers, so it is masked out. Letting
        // go of Shift while Ctrl stays down gives 3 & ~1 = 2, the Ctrl text; letting go of the
        // last one gives 0 and brings the stored hot key back.
        show(heldOf(key->modifiers()) & ~modifierOfKey(key->key()));
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return false;
    // Emitted before the new key is stored, and for modifier keys too; a directly connected slot
    // still reads the previous hot key from virtualKey().
    emit keyTyped(keyDataOf(*key));
    const uint32_t held = heldOf(key->modifiers());
    if (isModifierKey(key->key())) {
        show(held | modifierOfKey(key->key()));
        return true;
    }
    // Only the bare keys clear the field. Ctrl+Delete goes on to the next branch and becomes a hot
    // key.
    if ((key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) && held == 0) {
        m_virtualKey = 0;
        m_modifiers = 0;
    } else if (const uint32_t virtualKey = virtualKeyOf(*key)) {
        m_virtualKey = virtualKey;
        // Reached only for a key with a code; an unknown key leaves the previous hot key in place.
        m_modifiers = applyEntryRules(held);
    }
    show(0);
    return true;
}

void HotKeyEdit::show(uint32_t heldModifiers) {
    // While modifiers are held they are shown alone, as a key in the making.
    if (heldModifiers != 0) {
        QString text;
        if (heldModifiers & controlmod::Ctrl) text += QString::fromStdString(m_texts.ctrl);
        if (heldModifiers & controlmod::Shift) text += QString::fromStdString(m_texts.shift);
        if (heldModifiers & controlmod::Alt) text += QString::fromStdString(m_texts.alt);
        m_field->setText(text);
        return;
    }
    m_field->setText(QString::fromStdString(
        describeHotKey(m_texts, m_virtualKey != 0, m_virtualKey, m_modifiers)));
}

}  // namespace zentrel::hotkeys
