#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "app/RecordingSettings.h"
#include "hotkeys/HotKeyRegistrar.h"
#include "ui/DialogResources.h"

class QCheckBox;

namespace zentrel::hotkeys {

// The Hot_Keys page (template 109): the four hot-key buttons showing their descriptions, the
// Pan Modifiers bits, Pan Locked, and the hand-over of the keys to the capture add-in. Its
// controls are bound through the page control table. UI thread.
class CMyPropertyPage1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int TemplateId = 109;
    static constexpr int PanLockedId = 1018;
    static constexpr int CaptureAddInId = 1119;
    static constexpr int CaptureAddInMissing = 180;

    struct Environment {
        DialogResources& resources;
        RecordingSettings& settings;
        HotKeyRegistrar& registrar;
        // Shows an error message box.
        std::function<void(const QString&)> showError;
    };

    CMyPropertyPage1(Environment environment, QWidget* parent);

    bool ok() const { return m_form != nullptr; }
    // Sets the check boxes and button texts from the settings.
    void refresh();
    // Algorithms of the buttons and the add-in box, also for tests.
    void editHotKey(int32_t id);
    void captureAddInClicked(bool checked);
    QWidget* control(int id) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void bindControls();
    void lookForCaptureAddIn();

    Environment m_env;
    QWidget* m_form = nullptr;
    QCheckBox* m_addIn = nullptr;
};

}  // namespace zentrel::hotkeys
