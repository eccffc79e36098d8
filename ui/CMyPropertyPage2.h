#pragma once

#include <functional>

#include "media/Rect.h"
#include "ui/AreaPicker.h"
#include "ui/OptionPageForm.h"

namespace zentrel {

// The Screen_Area page: the recorded rectangle (typed, or chosen on the screen), what the
// main window does while recording, and the frame round the area. UI thread.
class CMyPropertyPage2 : public OptionPageForm {
    Q_OBJECT
public:
    // Control numbers of the template.
    static constexpr int32_t LeftField = 1023;
    static constexpr int32_t TopField = 1024;
    static constexpr int32_t WidthField = 1025;
    static constexpr int32_t HeightField = 1026;
    static constexpr int32_t PickRectangleButton = 1019;
    static constexpr int32_t PickWindowButton = 1020;

    CMyPropertyPage2(DialogResources& resources, RecordingSettings& settings, QWidget* parent);

    void refresh() override;

    // The area choice behind the two buttons; without one they are disabled. Not owned.
    void setAreaPicker(AreaPicker* picker);
    // Told of every new recorded area (left, top, right, bottom): the screen notes follow it.
    void setAreaReport(std::function<void(const Rect&)> report) {
        m_areaReport = std::move(report);
    }
    // Around an interactive choice: the hot keys are given up before and taken again after.
    void setAroundPick(std::function<void()> before, std::function<void()> after) {
        m_beforePick = std::move(before);
        m_afterPick = std::move(after);
    }

protected:
    bool bind() override;

private:
    void storePosition();
    void storeSize();
    void reportArea();
    void pick(bool window);
    int32_t rounded(int32_t size) const;

    AreaPicker* m_picker = nullptr;
    std::function<void(const Rect&)> m_areaReport;
    std::function<void()> m_beforePick;
    std::function<void()> m_afterPick;
};

}  // namespace zentrel
