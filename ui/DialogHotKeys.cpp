/*
 * Wires the parts of the hot keys together and attaches them to the main dialog. A grabbed key is
 * posted to the queue as WM_HOTKEY for the main dialog, so it is handled in turn with the other
 * messages. The registrar works on the grabber, and the control on the registrar and the hooks, so
 * the members must be built in that order.
 */
#include "ui/DialogHotKeys.h"

#include "app/OptionPage.h"
#include "outside/ResourceIds.h"

namespace zentrel {

DialogHotKeys::DialogHotKeys(CZentrelDlg& dialog, DialogResources& resources,
                             RecordingSettings& settings, MessageQueue& queue)
    : m_dialog(dialog),
      m_grabber(
          "",
          [&queue](int32_t id, uint32_t keyData) {
              queue.post(WindowMessage{WindowId::MainDialog, msg::WM_HOTKEY,
                                       static_cast<uintptr_t>(id), static_cast<intptr_t>(keyData)});
          }),
      m_registrar(m_grabber, settings,
                  {[&dialog] { return dialog.hiddenOnRequest(); },
                   [&dialog](const std::string& text) {
                       dialog.showMessage(QString::fromStdString(text),
                                          CZentrelDlg::MessageKind::Notice);
                   },
                   resources.string(StringId::KeyInUse).toStdString()}),
      m_hooks(queue),
      m_control(m_registrar, m_hooks, settings) {
    m_page = new hotkeys::CMyPropertyPage1(
        {resources, settings, m_registrar,
         [&dialog](const QString& text) { dialog.showMessage(text); }},
        &dialog);
    if (m_page->ok()) {
        dialog.setOptionPage(findOptionPage(OptionPage::HotKeys)->tabIndex, m_page);
        m_control.setPanLockedChanged([this] { m_page->refresh(); });
    }
    dialog.setHotKeys(&m_control);
}

DialogHotKeys::~DialogHotKeys() {
    // The dialog lets go of the control first, so it cannot reach it while the keys are being
    // given up.
    m_dialog.setHotKeys(nullptr);
    m_control.stop();
    m_registrar.UnregisterAll();
}

}  // namespace zentrel
