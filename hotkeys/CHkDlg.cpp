/*
 * Hosts a loaded dialog template around a key entry field and keeps the key typed there. The
 * caller sets the old key and prompt, runs the dialog, then reads key, modifiers and description.
 * A keystroke is noted through a signal, and accept decides from it whether OK counts as a change.
 */
#include "hotkeys/CHkDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "hotkeys/HotKeyEdit.h"

namespace zentrel::hotkeys {

namespace {
constexpr int OkId = 1;
constexpr int CancelId = 2;
}  // namespace

CHkDlg::CHkDlg(DialogResources& resources, QWidget* parent) : QDialog(parent) {
    m_texts.shift = resources.string(112).toStdString();
    m_texts.ctrl = resources.string(113).toStdString();
    m_texts.alt = resources.string(114).toStdString();
    m_texts.none = resources.string(115).toStdString();
    QWidget* form = resources.loadDialog(TemplateId, this);
    if (!form) return;
    auto* field = form->findChild<QLineEdit*>(QString::number(HotKeyControlId));
    // Without the entry field the form is dropped and m_edit stays null, which makes ok() false
    // and accept end in reject.
    if (!field) {
        delete form;
        return;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    setWindowTitle(form->windowTitle());
    m_prompt = form->findChild<QLabel*>(QString::number(PromptId));
    m_edit = new HotKeyEdit(field, m_texts);
    connect(m_edit, &HotKeyEdit::keyTyped, this,
            [this](uint32_t keyData) { m_captured = keyData; });
    if (auto* okButton = form->findChild<QPushButton*>(QString::number(OkId))) {
        okButton->setDefault(true);
        connect(okButton, &QPushButton::clicked, this, &CHkDlg::accept);
    }
    if (auto* cancel = form->findChild<QPushButton*>(QString::number(CancelId))) {
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, &CHkDlg::reject);
    }
}

CHkDlg::~CHkDlg() = default;

void CHkDlg::setHotKey(uint32_t virtualKey, uint32_t controlModifiers) {
    m_key = virtualKey;
    m_modifiers = controlModifiers;
    if (m_edit) m_edit->setHotKey(virtualKey, controlModifiers);
}

void CHkDlg::setPrompt(const QString& prompt) {
    if (m_prompt) m_prompt->setText(prompt);
}

void CHkDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The focus goes to the widget that is the parent of the HotKeyEdit, so typing can start at
    // once.
    if (m_edit) static_cast<QWidget*>(m_edit->parent())->setFocus();
}

void CHkDlg::accept() {
    if (!m_edit || m_captured == 0) {
        reject();
        return;
    }
    m_key = m_edit->virtualKey();
    m_modifiers = m_edit->modifiers();
    // A keystroke that left no key is still accepted, but as a cleared hot key: the caller gets
    // key 0, and description is told that nothing was captured.
    if (m_key == 0) m_captured = 0;
    QDialog::accept();
}

QString CHkDlg::description() const {
    return QString::fromStdString(describeHotKey(m_texts, m_captured != 0, m_key, m_modifiers));
}

}  // namespace zentrel::hotkeys
