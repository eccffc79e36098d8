/*
 * Carries the recorded area and the page's button settings between the controls and the settings.
 * Typed numbers are stored when their field loses the focus and buttons when clicked, in both
 * cases after updateData() has succeeded; refresh() goes the other way. Typed and picked areas
 * both end in reportArea(), which passes on what the settings hold by then.
 */
#include "ui/CMyPropertyPage2.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/SettingValues.h"
#include "app/SettingsTable.h"

namespace zentrel {

CMyPropertyPage2::CMyPropertyPage2(DialogResources& resources, RecordingSettings& settings,
                                   QWidget* parent)
    : OptionPageForm(OptionPage::ScreenArea, resources, settings, parent) {}

bool CMyPropertyPage2::bind() {
    onKillFocus(LeftField, [this] { storePosition(); });
    onKillFocus(TopField, [this] { storePosition(); });
    onKillFocus(WidthField, [this] { storeSize(); });
    onKillFocus(HeightField, [this] { storeSize(); });
    for (const PageControl& bound : pageControls()) {
        if (bound.page != page()) continue;
        if (bound.kind != ControlKind::CheckBox && bound.kind != ControlKind::RadioButton) continue;
        // The handler keeps a reference to the table entry, so the entries of pageControls() must
        // outlive the page.
        onClicked(bound.controlId, [this, &bound] {
            if (updateData()) storeButton(bound);
        });
    }
    onClicked(PickRectangleButton, [this] { pick(false); });
    onClicked(PickWindowButton, [this] { pick(true); });
    // Passing the stored picker through again sets the two buttons right even if it was given
    // before the controls existed.
    setAreaPicker(m_picker);
    return true;
}

void CMyPropertyPage2::setAreaPicker(AreaPicker* picker) {
    m_picker = picker;
    if (QWidget* button = control(PickRectangleButton)) button->setEnabled(picker != nullptr);
    if (QWidget* button = control(PickWindowButton)) button->setEnabled(picker != nullptr);
}

int32_t CMyPropertyPage2::rounded(int32_t size) const {
    return m_settings.SizeMult4 != 0 ? roundToMultipleOf4(size) : size;
}

void CMyPropertyPage2::refresh() {
    // The sizes are rounded in the settings themselves before they are shown, so page and
    // recording agree on them.
    m_settings.Width = rounded(m_settings.Width);
    m_settings.Height = rounded(m_settings.Height);
    // A WndHide that names none of the buttons (a hand-edited options file) becomes the
    // default, so exactly one button is on and the setting says what the page shows.
    const int32_t wndHide = m_settings.WndHide;
    if (const PageControl* on = checkedRadio(page(), "WndHide", wndHide);
        on && on->value != wndHide) {
        m_settings.WndHide = on->value;
    }
    for (const PageControl& bound : pageControls()) {
        if (bound.page == page()) showSetting(bound);
    }
}

void CMyPropertyPage2::storePosition() {
    // When updateData() fails, the settings keep their former values and nothing is reported.
    if (!updateData()) return;
    m_settings.StartX = integerMember(LeftField);
    m_settings.StartY = integerMember(TopField);
    reportArea();
}

void CMyPropertyPage2::storeSize() {
    if (!updateData()) return;
    const int32_t width = rounded(integerMember(WidthField));
    const int32_t height = rounded(integerMember(HeightField));
    // The rounded size goes back into the fields, so the user sees the number that is stored.
    setEditText(WidthField, QString::number(width));
    setEditText(HeightField, QString::number(height));
    m_settings.Width = width;
    m_settings.Height = height;
    reportArea();
}

void CMyPropertyPage2::reportArea() {
    if (!m_areaReport) return;
    const int32_t left = m_settings.StartX;
    const int32_t top = m_settings.StartY;
    // Position and size become edges: 100, 50 with 320 x 240 gives right 420 and bottom 290.
    m_areaReport(Rect{left, top, left + m_settings.Width.load(), top + m_settings.Height.load()});
}

void CMyPropertyPage2::pick(bool window) {
    if (!m_picker) return;
    // From here on there is no early return, so m_afterPick runs after a cancelled choice as well.
    if (m_beforePick) m_beforePick();
    QWidget* mainWindow = this->window();
    if (mainWindow->isVisible()) {
        // The window must be off the screen before the screen is copied for the choice.
        mainWindow->showMinimized();
        // A nested event loop, unlike a sleep, lets the minimising be processed; user input is
        // left out so that no second choice can start during these 500 ms.
        QEventLoop wait;
        QTimer::singleShot(500, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const std::optional<Rect> area = window ? m_picker->PickWindow() : m_picker->PickRectangle();
    if (area) {
        m_settings.StartX = area->left;
        m_settings.StartY = area->top;
        // The right and bottom edges lie outside the area: left 10 and right 330 make a width of
        // 320.
        m_settings.Width = rounded(area->right - area->left);
        m_settings.Height = rounded(area->bottom - area->top);
        setEditText(LeftField, QString::number(m_settings.StartX));
        setEditText(TopField, QString::number(m_settings.StartY));
        setEditText(WidthField, QString::number(m_settings.Width));
        setEditText(HeightField, QString::number(m_settings.Height));
        reportArea();
    }
    mainWindow->showNormal();
    if (!window) QApplication::restoreOverrideCursor();
    if (m_afterPick) m_afterPick();
}

}  // namespace zentrel
