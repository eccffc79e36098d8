/*
 * Ties the sound page's controls to the recording settings: a click stores its control's value and
 * passes the record-sound state to the mirror, and a refresh shows the settings again.
 */
#include "ui/CMyPropertyPage4.h"

namespace zentrel {

CMyPropertyPage4::CMyPropertyPage4(DialogResources& resources, RecordingSettings& settings,
                                   QWidget* parent)
    : OptionPageForm(OptionPage::Sound, resources, settings, parent) {}

// Fails before connecting any click if the notice control is absent. The handlers keep references
// into pageControls(), so its entries must outlive them.
bool CMyPropertyPage4::bind() {
    if (!control(NoSoundNotice)) return false;
    for (const PageControl& bound : pageControls()) {
        if (bound.page != page()) continue;
        onClicked(bound.controlId, [this, &bound] {
            storeButton(bound);
            if (bound.controlId == RecordSoundBox && m_mirror) m_mirror(isChecked(RecordSoundBox));
        });
    }
    return true;
}

void CMyPropertyPage4::refresh() {
    for (const PageControl& bound : pageControls()) {
        if (bound.page == page() && bound.kind == ControlKind::RadioButton) showSetting(bound);
    }
    // Sound counts as available only while both rates match: FPS 25 with FPSPlay 50 clears and
    // disables the box even if RecSound is 1.
    showSoundAvailable(m_settings.FPSPlay == m_settings.FPS, m_settings.RecSound != 0);
}

void CMyPropertyPage4::showSoundAvailable(bool available, bool recordSound) {
    setChecked(RecordSoundBox, available && recordSound);
    if (QWidget* box = control(RecordSoundBox)) box->setEnabled(available);
    if (QWidget* notice = control(NoSoundNotice)) notice->setVisible(!available);
}

}  // namespace zentrel
