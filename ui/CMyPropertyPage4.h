#pragma once

#include "ui/OptionPageForm.h"

namespace zentrel {

// The Sound_Parameters page: sample size and rate, and sound on or off (shared with the
// AVI_File_Options page). UI thread.
class CMyPropertyPage4 : public OptionPageForm {
    Q_OBJECT
public:
    static constexpr int32_t RecordSoundBox = 1024;
    static constexpr int32_t NoSoundNotice = 1084;

    CMyPropertyPage4(DialogResources& resources, RecordingSettings& settings, QWidget* parent);

    void refresh() override;

    // Sound can be recorded: the box is enabled and shows `recordSound`; otherwise it is
    // cleared and disabled and the notice says why.
    void showSoundAvailable(bool available, bool recordSound);
    // The other page of the record-sound box, told of its clicks.
    void setMirror(std::function<void(bool)> mirror) { m_mirror = std::move(mirror); }

protected:
    bool bind() override;

private:
    std::function<void(bool)> m_mirror;
};

}  // namespace zentrel
