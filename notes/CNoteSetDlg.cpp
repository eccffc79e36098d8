/*
 * Runs the settings dialog of one screen note on a working copy, m_values, so the note itself
 * stays as it is until applyValues hands the copy to NoteSettingsRules::apply. The constructor
 * loads the form, binds its controls by number, fills them through load and only then connects the
 * signals. Font, colours and hot key go into m_values as they are chosen, while text, numbers and
 * check boxes are read from their controls when the values are applied. Closing with button 2
 * drops whatever was not applied.
 */
#include "notes/CNoteSetDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "hotkeys/HotKeyEdit.h"
#include "hotkeys/VirtualKeys.h"
#include "notes/ScreenNotes.h"
#include "outside/ResourceIds.h"

namespace zentrel::notes {

namespace {

// Stored note text breaks lines with CR LF, the editor with a bare LF. applyValues makes the
// opposite change, so "a\r\nb" is edited as "a\nb" and stored as "a\r\nb" again.
QString shown(const std::string& stored) {
    QString text = QString::fromStdString(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

}  // namespace

CNoteSetDlg::CNoteSetDlg(Environment environment, ScreenNotes& notes, ScreenNote& note,
                         QWidget* parent)
    : QDialog(parent), m_env(std::move(environment)), m_notes(notes), m_note(note) {
    // m_form stays null when the template cannot be loaded, and the constructor stops before it
    // touches a control.
    m_form = m_env.resources.loadDialog(TemplateId, this);
    if (!m_form) return;
    setWindowTitle(m_form->windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    auto find = [this](int id) { return control(id); };
    m_text = qobject_cast<QPlainTextEdit*>(find(1037));
    m_picker = qobject_cast<QComboBox*>(find(1127));
    m_frameWidth = qobject_cast<QLineEdit*>(find(1105));
    m_topmost = qobject_cast<QCheckBox*>(find(1106));
    m_movable = qobject_cast<QCheckBox*>(find(1104));
    m_timer = qobject_cast<QCheckBox*>(find(1120));
    m_hide = qobject_cast<QRadioButton*>(find(1124));
    m_refresh = qobject_cast<QRadioButton*>(find(1125));
    m_seconds = qobject_cast<QLineEdit*>(find(1038));
    m_hotKey = qobject_cast<QLineEdit*>(find(1121));
    m_passShow = qobject_cast<QCheckBox*>(find(1122));
    m_passHide = qobject_cast<QCheckBox*>(find(1123));
    m_top = qobject_cast<QCheckBox*>(find(1102));
    m_bottom = qobject_cast<QCheckBox*>(find(1103));
    m_makeDefault = qobject_cast<QCheckBox*>(find(1108));
    // A control that is absent or of another class comes out of qobject_cast as null. The dialog
    // needs the whole set, so one gap discards the form and leaves m_form null, the same state as
    // a failed load.
    if (!m_text || !m_picker || !m_frameWidth || !m_topmost || !m_movable || !m_timer || !m_hide ||
        !m_refresh || !m_seconds || !m_hotKey || !m_passShow || !m_passHide || !m_top ||
        !m_bottom || !m_makeDefault) {
        delete m_form;
        m_form = nullptr;
        return;
    }
    // Filling the controls before the connections are made keeps load's setChecked calls from
    // running the toggled handler below. load therefore sets the radio buttons and the enabling
    // itself.
    load();
    m_hotKey->installEventFilter(this);
    connect(m_timer, &QCheckBox::toggled, this, [this] {
        // The radio group shows the action the dialog holds.
        (m_values.timerAction == NoteSettingsValues::TimerAction::Refresh ? m_refresh : m_hide)
            ->setChecked(true);
        updateEnabling();
    });
    // The two boxes exclude each other, yet both may be off, which a radio group would not allow.
    // clicked is sent for user action and not for setChecked, so clearing the other box does not
    // call back here.
    connect(m_top, &QCheckBox::clicked, this, [this](bool on) {
        if (on) m_bottom->setChecked(false);
    });
    connect(m_bottom, &QCheckBox::clicked, this, [this](bool on) {
        if (on) m_top->setChecked(false);
    });
    connect(m_picker, &QComboBox::activated, this, &CNoteSetDlg::pickPlaceholder);
    auto button = [this](int id) { return qobject_cast<QPushButton*>(control(id)); };
    if (QPushButton* b = button(1100)) {
        connect(b, &QPushButton::clicked, this, [this] {
            if (m_env.chooseFont) m_env.chooseFont(m_values.font, m_values.fontColour, this);
        });
    }
    // target refers to a field of m_values, which lives as long as the dialog. The lambda itself
    // is local to the constructor, so the connections below capture it by copy. A cancelled choice
    // leaves the colour unchanged.
    auto colour = [this](uint32_t& target) {
        if (!m_env.chooseColour) return;
        if (const auto chosen = m_env.chooseColour(target, this)) target = *chosen;
    };
    if (QPushButton* b = button(1101)) {
        connect(b, &QPushButton::clicked, this, [this, colour] { colour(m_values.frameColour); });
    }
    if (QPushButton* b = button(1107)) {
        connect(b, &QPushButton::clicked, this, [this, colour] { colour(m_values.backColour); });
    }
    if (QPushButton* b = button(3))
        connect(b, &QPushButton::clicked, this, &CNoteSetDlg::applyValues);
    if (QPushButton* b = button(1)) {
        b->setDefault(true);
        connect(b, &QPushButton::clicked, this, [this] {
            // Closes only after a successful apply: a rejected number keeps the dialog open for
            // correction, and for a deleted note applyValues has already called reject.
            if (applyValues()) accept();
        });
    }
    if (QPushButton* b = button(2)) connect(b, &QPushButton::clicked, this, &QDialog::reject);
    // The help pages come with the main dialog's help; this dialog has no topic of its own yet.
    if (QPushButton* b = button(4)) b->hide();
    placeOnScreen();
}

// Form controls carry their number as object name, so 1037 is looked up as "1037". The result is
// null without a form or without such a child.
QWidget* CNoteSetDlg::control(int id) const {
    return m_form ? m_form->findChild<QWidget*>(QString::number(id)) : nullptr;
}

void CNoteSetDlg::load() {
    m_values = NoteSettingsValues::of(m_note.att);
    m_text->setPlainText(shown(m_values.text));
    m_frameWidth->setText(QString::number(m_values.frameWidth));
    m_topmost->setChecked(m_values.topmost);
    m_movable->setChecked(m_values.movable);
    m_timer->setChecked(m_values.timerOn);
    if (m_values.timerOn) {
        (m_values.timerAction == NoteSettingsValues::TimerAction::Refresh ? m_refresh : m_hide)
            ->setChecked(true);
    }
    // Ten significant digits keep a value such as 1234.567 whole, where the default of six would
    // show 1234.57 and the next apply would store that.
    m_seconds->setText(QString::number(m_values.seconds, 'g', 10));
    m_passShow->setChecked(m_values.passOnShow);
    m_passHide->setChecked(m_values.passOnHide);
    showHotKey();
    const bool area = !m_notes.noteArea().empty();
    m_top->setEnabled(area);
    m_bottom->setEnabled(area);
    m_picker->clear();
    // The entries are consecutive string ids, and the first empty or "()" string ends the list.
    // The string table needs such an end mark, since the loop has no other limit.
    for (int id = StringId::FirstPlaceholderEntry;; ++id) {
        const QString entry = m_env.resources.string(id);
        if (entry.isEmpty() || entry == QStringLiteral("()")) break;
        m_picker->addItem(entry);
    }
    m_picker->setCurrentIndex(0);
    updateEnabling();
}

// Timer controls follow the timer box, and the two pass boxes need a hot key. Disabling keeps a
// box's check mark, and applyValues reads it all the same.
void CNoteSetDlg::updateEnabling() {
    const bool timer = m_timer->isChecked();
    m_seconds->setEnabled(timer);
    m_hide->setEnabled(timer);
    m_refresh->setEnabled(timer);
    const bool key = m_values.hotKey != 0;
    m_passShow->setEnabled(key);
    m_passHide->setEnabled(key);
}

void CNoteSetDlg::setHotKey(uint16_t virtualKey, uint16_t modifiers) {
    m_values.hotKey = virtualKey;
    // Modifiers mean nothing without a key, so setHotKey(0, 3) stores 0 for both.
    m_values.hotKeyMod = virtualKey ? modifiers : 0;
    showHotKey();
    updateEnabling();
}

void CNoteSetDlg::showHotKey() {
    QString text;
    if (m_values.hotKey == 0) {
        text = m_env.resources.string(StringId::NoKey);
    } else {
        if (m_values.hotKeyMod & HotKeyShift) text += m_env.resources.string(StringId::ShiftPrefix);
        if (m_values.hotKeyMod & HotKeyCtrl) text += m_env.resources.string(StringId::CtrlPrefix);
        if (m_values.hotKeyMod & HotKeyAlt) text += m_env.resources.string(StringId::AltPrefix);
        const hotkeys::VirtualKeyInfo* info = hotkeys::findVirtualKey(m_values.hotKey);
        // A key without a table entry is shown by its code, for example 200 as "200". The name is
        // passed with its length, so it need not end in a zero byte.
        text +=
            info ? QString::fromUtf8(info->name.data(), static_cast<qsizetype>(info->name.size()))
                 : QString::number(m_values.hotKey);
    }
    m_hotKey->setText(text);
}

// Turns key presses in the hot key field into a hot key instead of text. Returning true swallows
// the press, so Enter and Escape do not reach the dialog from here either.
bool CNoteSetDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_hotKey || event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Tab and Backtab go on to the field, so the keyboard can still leave it.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
    // A modifier pressed alone is swallowed without changing the hot key; it counts once another
    // key is pressed with it.
    if (isModifierKey(key->key())) return true;
    // Only the bare keys clear the hot key. With a modifier, such as Ctrl+Delete, they go on to be
    // recorded like other keys.
    if (key->modifiers() == Qt::NoModifier &&
        (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)) {
        setHotKey(0, 0);
        return true;
    }
    // The bits add up: Ctrl and Shift together give 2 | 1 = 3.
    uint16_t modifiers = 0;
    if (key->modifiers() & Qt::ShiftModifier) modifiers |= HotKeyShift;
    if (key->modifiers() & Qt::ControlModifier) modifiers |= HotKeyCtrl;
    if (key->modifiers() & Qt::AltModifier) modifiers |= HotKeyAlt;
    setHotKey(static_cast<uint16_t>(hotkeys::HotKeyEdit::virtualKeyOf(*key)), modifiers);
    return true;
}

// Entry and inserted text are matched by position: index 2 inserts string FirstPlaceholderText +
// 2, so both string ranges must keep the same order. The text replaces the editor's selection, if
// there is one. Resetting the index does not re-enter this method, as activated is sent only for
// user choices.
void CNoteSetDlg::pickPlaceholder(int index) {
    const QString inserted = m_env.resources.string(StringId::FirstPlaceholderText + index);
    m_text->textCursor().insertText(inserted);
    m_picker->setCurrentIndex(0);
    m_text->setFocus();
}

bool CNoteSetDlg::applyValues() {
    // Automation may have deleted the note while the dialog was open.
    if (!m_notes.contains(&m_note)) {
        reject();
        return false;
    }
    const std::optional<int32_t> frame =
        NoteSettingsRules::frameWidth(m_frameWidth->text().trimmed().toStdString());
    const std::optional<double> seconds =
        NoteSettingsRules::seconds(m_seconds->text().trimmed().toStdString());
    // Both numbers are checked before m_values takes anything from the controls, and seconds must
    // be valid even with the timer off. If both are wrong, the frame width is reported first.
    if (!frame || !seconds) {
        QLineEdit* wrong = frame ? m_seconds : m_frameWidth;
        QMessageBox::warning(this, windowTitle(),
                             frame ? tr("Please enter a number from 0 to 3600.")
                                   : tr("Please enter a whole number from 0 to 16."));
        wrong->setFocus();
        wrong->selectAll();
        return false;
    }
    QString text = m_text->toPlainText();
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    m_values.text = text.toStdString();
    m_values.frameWidth = *frame;
    m_values.seconds = *seconds;
    m_values.topmost = m_topmost->isChecked();
    m_values.movable = m_movable->isChecked();
    m_values.timerOn = m_timer->isChecked();
    // With the timer off the action keeps its earlier value, which the toggled handler selects
    // again when the timer is switched on.
    if (m_values.timerOn) {
        m_values.timerAction = m_refresh->isChecked() ? NoteSettingsValues::TimerAction::Refresh
                                                      : NoteSettingsValues::TimerAction::Hide;
    }
    m_values.passOnShow = m_passShow->isChecked();
    m_values.passOnHide = m_passHide->isChecked();
    m_values.place = m_top->isChecked()      ? NoteSettingsValues::Place::Top
                     : m_bottom->isChecked() ? NoteSettingsValues::Place::Bottom
                                             : NoteSettingsValues::Place::None;
    m_values.makeDefault = m_makeDefault->isChecked();
    NoteSettingsRules::apply(m_notes, m_note, m_values);
    return true;
}

void CNoteSetDlg::placeOnScreen() {
    // The size must be settled first, because dialogPosition below works with width() and
    // height().
    adjustSize();
    NoteRect note = m_note.att.PosSize;
    // An open window may have been moved since PosSize was stored, so its own rectangle takes
    // precedence.
    if (m_note.window) note = m_note.window->windowRect();
    // The point a third of the way into the note picks the screen: a note at left 300 and 200 wide
    // gives x = 300 + 66 = 366. If no screen holds that point, the primary one is used.
    const QPoint anchor(note.left + note.width() / 3, note.top + note.height() / 3);
    const QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect m = screen->geometry();
    int32_t left = 0;
    int32_t top = 0;
    // QRect::right() is the last pixel inside, while NoteRect's right is exclusive, hence the + 1:
    // a screen 1920 wide at 0 has right() 1919 and is passed as 1920.
    NoteSettingsRules::dialogPosition(note, {m.left(), m.top(), m.right() + 1, m.bottom() + 1},
                                      width(), height(), &left, &top);
    move(left, top);
}

}  // namespace zentrel::notes
