#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "notes/NoteSettingsRules.h"
#include "ui/DialogResources.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace zentrel::notes {

class ScreenNote;
class ScreenNotes;

// The modal dialog in which the user edits one note (template 156): text with a placeholder
// picker, colours and font, frame width, topmost and movable, the timer, the note's hot key
// with its pass-through choices, a placement at the recorded area's top or bottom, and
// make-default. Apply and OK write into the note at once; Cancel keeps what an Apply wrote.
// UI thread.
class CNoteSetDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int TemplateId = 156;

    struct Environment {
        DialogResources& resources;
        // The Qt dialogs, replaceable in tests; nothing when cancelled.
        std::function<std::optional<uint32_t>(uint32_t colour, QWidget* parent)> chooseColour;
        std::function<bool(LogFontRecord& font, uint32_t& colour, QWidget* parent)> chooseFont;
    };

    CNoteSetDlg(Environment environment, ScreenNotes& notes, ScreenNote& note, QWidget* parent);

    bool ok() const { return m_form != nullptr; }
    QWidget* control(int id) const;
    // Reads and checks the controls; false (after saying why) when a value is out of range.
    bool applyValues();
    const NoteSettingsValues& values() const { return m_values; }
    // The hot-key field's key, for tests as for the user.
    void setHotKey(uint16_t virtualKey, uint16_t modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void updateEnabling();
    void showHotKey();
    void pickPlaceholder(int index);
    void placeOnScreen();

    Environment m_env;
    ScreenNotes& m_notes;
    ScreenNote& m_note;
    NoteSettingsValues m_values;
    QWidget* m_form = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QComboBox* m_picker = nullptr;
    QLineEdit* m_frameWidth = nullptr;
    QCheckBox* m_topmost = nullptr;
    QCheckBox* m_movable = nullptr;
    QCheckBox* m_timer = nullptr;
    QRadioButton* m_hide = nullptr;
    QRadioButton* m_refresh = nullptr;
    QLineEdit* m_seconds = nullptr;
    QLineEdit* m_hotKey = nullptr;
    QCheckBox* m_passShow = nullptr;
    QCheckBox* m_passHide = nullptr;
    QCheckBox* m_top = nullptr;
    QCheckBox* m_bottom = nullptr;
    QCheckBox* m_makeDefault = nullptr;
};

}  // namespace zentrel::notes
