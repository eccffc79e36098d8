#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/RecordingSettings.h"
#include "ui/DialogResources.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace zentrel::notes {

class NotesMenu;

// The Other_Options page (template 138): cursor recording, click starbursts and their size,
// the click colours and volume, and the button that opens the notes menu. UI thread.
class CCursorDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int TemplateId = 138;
    static constexpr int RecordCursorId = 1091;
    static constexpr int AddStarburstId = 1093;
    static constexpr int StarSizeId = 1037;
    static constexpr int ClickVolumeId = 1097;
    static constexpr int LeftColourId = 1094;
    static constexpr int RightColourId = 1095;
    static constexpr int NotesButtonId = 1109;
    static constexpr int32_t MinStarSize = 4;
    static constexpr int32_t MaxStarSize = 32;

    struct Environment {
        DialogResources& resources;
        RecordingSettings& settings;
        NotesMenu* menu = nullptr;
        // AddStarburst or ClickVolume changed: the mouse hook is set or reset.
        std::function<void()> clickSettingsChanged;
        // The colour dialog preset with a colour; nothing when cancelled.
        std::function<std::optional<uint32_t>(uint32_t colour)> chooseColour;
    };

    CCursorDlg(Environment environment, QWidget* parent);

    bool ok() const { return m_form != nullptr; }
    // The controls from the settings (at creation, after Defaults and automation setters).
    Q_INVOKABLE void refresh();
    QWidget* control(int id) const;

    // What the controls do, also for tests.
    void starSizeEdited();
    void volumeReleased();
    void chooseClickColour(bool left);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintColour(QPushButton* button, uint32_t colour);

    Environment m_env;
    QWidget* m_form = nullptr;
    QCheckBox* m_cursor = nullptr;
    QCheckBox* m_starburst = nullptr;
    QLineEdit* m_starSize = nullptr;
    QSlider* m_volume = nullptr;
    QPushButton* m_left = nullptr;
    QPushButton* m_right = nullptr;
};

}  // namespace zentrel::notes
