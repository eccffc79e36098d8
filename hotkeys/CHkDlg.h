#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

#include "hotkeys/HotKeyDescription.h"
#include "ui/DialogResources.h"

class QLabel;

namespace zentrel::hotkeys {

class HotKeyEdit;

// The hot-key entry dialog (template 129): the prompt, the entry field (control 1016) and
// OK/Cancel. It ends as cancelled when OK is pressed without a key typed, so an untouched
// dialog never changes a hot key. UI thread.
class CHkDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int TemplateId = 129;
    static constexpr int HotKeyControlId = 1016;
    static constexpr int PromptId = 1017;

    CHkDlg(DialogResources& resources, QWidget* parent);
    ~CHkDlg() override;

    // Before exec: the hot key shown first (entry-field modifier bits) and the prompt.
    void setHotKey(uint32_t virtualKey, uint32_t controlModifiers);
    void setPrompt(const QString& prompt);

    // False when the template could not be loaded; exec then ends as cancelled.
    bool ok() const { return m_edit != nullptr; }

    // After OK.
    uint32_t key() const { return m_key; }
    uint32_t modifiers() const { return m_modifiers; }
    // The key-message data of the last key typed; 0 when nothing was typed (or it was cleared).
    uint32_t capturedKeystroke() const { return m_captured; }
    QString description() const;

    void accept() override;  // OnOK

protected:
    void showEvent(QShowEvent* event) override;

private:
    ModifierTexts m_texts;
    HotKeyEdit* m_edit = nullptr;
    QLabel* m_prompt = nullptr;
    uint32_t m_key = 0;
    uint32_t m_modifiers = 0;
    uint32_t m_captured = 0;
};

}  // namespace zentrel::hotkeys
