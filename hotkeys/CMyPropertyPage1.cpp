/*
 * Connects the page's controls to the settings and runs the dialog that changes a hot key. The
 * constructor loads the form, binds each control of this page from the shared control table, then
 * shows the current values. Clicks on check boxes write to the settings at once, while hot-key
 * buttons open the entry dialog and refresh the page after OK. The add-in box stands apart: it is
 * shown only when the add-in's block is found, and it hands the keys over or withdraws them.
 */
#include "hotkeys/CMyPropertyPage1.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/PageControlTable.h"
#include "app/SameName.h"
#include "app/SettingsTable.h"
#include "hotkeys/CHkDlg.h"
#include "hotkeys/CaptureAddIn.h"
#include "hotkeys/HotKeyModifiers.h"

namespace zentrel::hotkeys {

namespace {

// Ties a description setting to the id of its hot key and the string shown as the dialog's prompt.
struct HotKeyButton {
    std::string_view setting;
    int32_t id;
    int promptId;
};
constexpr HotKeyButton Buttons[] = {
    {"Start Desc", hotkey::Start, 110},
    {"Pause Desc", hotkey::Pause, 109},
    {"SingleShot Desc", hotkey::SingleShot, 111},
    {"LockPan Desc", hotkey::LockPan, 128},
};

const HotKeyButton* buttonFor(std::string_view setting) {
    for (const HotKeyButton& button : Buttons) {
        if (sameName(button.setting, setting)) return &button;
    }
    return nullptr;
}

}  // namespace

CMyPropertyPage1::CMyPropertyPage1(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)) {
    // Loaded as a window of its own and then placed, as the other pages are: the loader gives
    // a page made inside a parent no margins.
    m_form = m_env.resources.loadDialog(TemplateId, nullptr);
    // With no form the page stays empty, ok() is false and control() returns null for every id.
    if (!m_form) return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    m_addIn = m_form->findChild<QCheckBox*>(QString::number(CaptureAddInId));
    if (m_addIn) {
        connect(m_addIn, &QCheckBox::clicked, this, &CMyPropertyPage1::captureAddInClicked);
        m_addIn->hide();
    }
    // Binding happens once, while refresh may run again at will: setChecked does not emit clicked,
    // so showing a value never writes it back.
    bindControls();
    refresh();
}

QWidget* CMyPropertyPage1::control(int id) const {
    return m_form ? m_form->findChild<QWidget*>(QString::number(id)) : nullptr;
}

void CMyPropertyPage1::bindControls() {
    for (const PageControl& bound : pageControls()) {
        if (bound.page != OptionPage::HotKeys) continue;
        const SettingDescriptor* setting = findSetting(bound.setting);
        QWidget* widget = control(bound.controlId);
        if (!setting || !widget) continue;
        if (bound.kind == ControlKind::HotKeyButton) {
            if (const HotKeyButton* button = buttonFor(bound.setting)) {
                const int32_t id = button->id;
                connect(qobject_cast<QPushButton*>(widget), &QPushButton::clicked, this,
                        [this, id] { editHotKey(id); });
            }
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            // The handler keeps this pointer, so the table's entries must outlive the page.
            const PageControl* control = &bound;
            connect(box, &QCheckBox::clicked, this, [this, control, setting](bool checked) {
                int32_t value = checked ? 1 : 0;
                if (control->kind == ControlKind::BitCheckBox) {
                    const int32_t bits = readInteger(m_env.settings, *setting);
                    // Several boxes share one setting, so only this box's bits change. With a
                    // value of 2, checking turns 5 into 7 and unchecking turns 7 back into 5.
                    value = checked ? bits | control->value : bits & ~control->value;
                }
                writeInteger(m_env.settings, *setting, value);
            });
        }
    }
}

void CMyPropertyPage1::refresh() {
    for (const PageControl& bound : pageControls()) {
        if (bound.page != OptionPage::HotKeys) continue;
        const SettingDescriptor* setting = findSetting(bound.setting);
        QWidget* widget = control(bound.controlId);
        if (!setting || !widget) continue;
        if (bound.kind == ControlKind::HotKeyButton) {
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                button->setText(QString::fromStdString(readText(m_env.settings, *setting)));
            }
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            const int32_t value = readInteger(m_env.settings, *setting);
            // A bit box is checked when any of its bits is set; a plain box when the setting is
            // nonzero.
            box->setChecked(bound.kind == ControlKind::BitCheckBox ? (value & bound.value) != 0
                                                                   : value != 0);
        }
    }
}

void CMyPropertyPage1::editHotKey(int32_t id) {
    const HotKeyButton* button = nullptr;
    for (const HotKeyButton& b : Buttons) {
        if (b.id == id) button = &b;
    }
    if (!button) return;
    // The key and modifiers are reached through pointers, so the assignments after OK store the
    // new values without another call.
    HotKeySetting setting = hotKeySetting(m_env.settings, id);
    // The registrations are dropped while the dialog is open and made again at the end, after OK
    // and Cancel alike. A return added in between would leave the hot keys off.
    m_env.registrar.UnregisterAll();
    CHkDlg dialog(m_env.resources, window());
    // The dialog works in the entry field's modifier bits and the setting in its own, so the value
    // is converted on the way in and back again after OK.
    dialog.setHotKey(static_cast<uint32_t>(*setting.key),
                     toControlModifiers(static_cast<uint32_t>(*setting.modifiers)));
    dialog.setPrompt(m_env.resources.string(button->promptId));
    if (dialog.ok() && dialog.exec() == QDialog::Accepted) {
        const std::string description = dialog.description().toStdString();
        if (const SettingDescriptor* desc = findSetting(button->setting)) {
            // The stored text has a limit; a longer one would not survive a save.
            writeText(m_env.settings, *desc, description.substr(0, desc->maxTextLength));
        }
        *setting.key = static_cast<int32_t>(dialog.key());
        *setting.modifiers = static_cast<int32_t>(toStoredModifiers(dialog.modifiers()));
        // Puts the new description on the button.
        refresh();
    }
    // Runs after the new values are stored, so the registration is made with them.
    m_env.registrar.RegisterAll();
}

void CMyPropertyPage1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    lookForCaptureAddIn();
}

// Repeated each time the page is shown, so the box follows an add-in that has come or gone since.
// It is unchecked before hiding, so it does not reappear checked.
void CMyPropertyPage1::lookForCaptureAddIn() {
    if (!m_addIn) return;
    if (CaptureAddIn::findBlock()) {
        m_addIn->show();
    } else {
        m_addIn->setChecked(false);
        m_addIn->hide();
    }
}

void CMyPropertyPage1::captureAddInClicked(bool checked) {
    // Looked up again at the click, since the block may have gone while the page was showing; the
    // box then goes back to unchecked and an error is shown if a handler is set.
    uint8_t* block = CaptureAddIn::findBlock();
    if (!block) {
        if (m_addIn) m_addIn->setChecked(false);
        if (m_env.showError) m_env.showError(m_env.resources.string(CaptureAddInMissing));
        return;
    }
    if (checked) {
        CaptureAddIn::handOver(block, static_cast<uint32_t>(window()->winId()), m_env.settings);
    } else {
        CaptureAddIn::withdraw(block);
    }
}

}  // namespace zentrel::hotkeys
