#pragma once

#include "app/RecordingSettings.h"
#include "hotkeys/CMyPropertyPage1.h"
#include "hotkeys/HotKeyControl.h"
#include "hotkeys/HotKeyRegistrar.h"
#include "hotkeys/TapmonHooks.h"
#include "hotkeys/X11HotKeyGrabber.h"
#include "queue/MessageQueue.h"
#include "ui/CZentrelDlg.h"

namespace zentrel {

// The main dialog's hot keys on this desktop: the key grabs, the registration rules, the input
// hooks and the Hot_Keys page, attached to the dialog before it is created and detached when
// this goes (before the dialog). UI thread.
class DialogHotKeys {
public:
    DialogHotKeys(CZentrelDlg& dialog, DialogResources& resources, RecordingSettings& settings,
                  MessageQueue& queue);
    ~DialogHotKeys();
    DialogHotKeys(const DialogHotKeys&) = delete;
    DialogHotKeys& operator=(const DialogHotKeys&) = delete;

    hotkeys::HotKeyControl& control() { return m_control; }
    hotkeys::CMyPropertyPage1* page() { return m_page; }

private:
    CZentrelDlg& m_dialog;
    hotkeys::X11HotKeyGrabber m_grabber;
    hotkeys::HotKeyRegistrar m_registrar;
    hotkeys::TapmonHooks m_hooks;
    hotkeys::HotKeyControl m_control;
    hotkeys::CMyPropertyPage1* m_page = nullptr;  // owned by the dialog
};

}  // namespace zentrel
