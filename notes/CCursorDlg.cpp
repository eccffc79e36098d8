/*
 * A settings page for cursor recording, click starbursts, click volume and click colours. The
 * constructor loads a form, looks up its controls by numeric id and connects them to handlers that
 * write straight into the shared settings; refresh carries values the other way. Controls are
 * checked for null before use, so a form lacking one still works for the rest. Changes to the
 * starburst box or the volume, and each refresh, also call clickSettingsChanged when it is set.
 */
#include "notes/CCursorDlg.h"

#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "notes/NoteFont.h"
#include "notes/NotesMenu.h"

namespace zentrel::notes {

CCursorDlg::CCursorDlg(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)) {
    // Loaded as a window of its own and then placed, as the other pages are: the loader gives
    // a page made inside a parent no margins.
    m_form = m_env.resources.loadDialog(TemplateId, nullptr);
    if (!m_form) return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout reparents the form to this page, which from then on owns and deletes it.
    layout->addWidget(m_form);
    m_cursor = qobject_cast<QCheckBox*>(control(RecordCursorId));
    m_starburst = qobject_cast<QCheckBox*>(control(AddStarburstId));
    m_starSize = qobject_cast<QLineEdit*>(control(StarSizeId));
    m_volume = qobject_cast<QSlider*>(control(ClickVolumeId));
    m_left = qobject_cast<QPushButton*>(control(LeftColourId));
    m_right = qobject_cast<QPushButton*>(control(RightColourId));
    if (m_cursor) {
        // clicked comes from user action and not from setChecked, so refresh can load the box
        // without writing the setting back.
        connect(m_cursor, &QCheckBox::clicked, this,
                [this](bool on) { m_env.settings.RecordCursor = on ? 1 : 0; });
    }
    if (m_starburst) {
        connect(m_starburst, &QCheckBox::clicked, this, [this](bool on) {
            m_env.settings.AddStarburst = on ? 1 : 0;
            if (m_env.clickSettingsChanged) m_env.clickSettingsChanged();
        });
    }
    // The size is taken when the field loses focus, through eventFilter, and not at each
    // keystroke.
    if (m_starSize) m_starSize->installEventFilter(this);
    if (m_volume) {
        // Must precede refresh: a slider clamps setValue to its range, and the default maximum of
        // 99 would turn a stored 100 into 99.
        m_volume->setRange(0, 100);
        m_volume->setTickInterval(10);
        m_volume->setTickPosition(QSlider::TicksBelow);
        connect(m_volume, &QSlider::sliderReleased, this, &CCursorDlg::volumeReleased);
        // Keys and clicks on the groove move the slider without a release.
        connect(m_volume, &QSlider::actionTriggered, this, [this](int) {
            // actionTriggered arrives before the slider's value is updated, so the call is queued
            // to read the new one. During a drag it is skipped, as sliderReleased reports the
            // final value.
            if (!m_volume->isSliderDown())
                QMetaObject::invokeMethod(this, &CCursorDlg::volumeReleased, Qt::QueuedConnection);
        });
    }
    if (m_left) connect(m_left, &QPushButton::clicked, this, [this] { chooseClickColour(true); });
    if (m_right)
        connect(m_right, &QPushButton::clicked, this, [this] { chooseClickColour(false); });
    if (auto* notes = qobject_cast<QPushButton*>(control(NotesButtonId))) {
        connect(notes, &QPushButton::clicked, this, [this] {
            if (m_env.menu) m_env.menu->popUp(NotesMenu::Place::Page, QCursor::pos(), nullptr);
        });
    }
    refresh();
}

QWidget* CCursorDlg::control(int id) const {
    // The form's widgets carry their decimal id as object name, so id 12 is found as "12".
    return m_form ? m_form->findChild<QWidget*>(QString::number(id)) : nullptr;
}

void CCursorDlg::refresh() {
    const RecordingSettings& s = m_env.settings;
    if (m_cursor) m_cursor->setChecked(s.RecordCursor != 0);
    if (m_starburst) m_starburst->setChecked(s.AddStarburst != 0);
    if (m_starSize) m_starSize->setText(QString::number(static_cast<int32_t>(s.StarSize)));
    if (m_volume) m_volume->setValue(s.ClickVolume);
    // Colours are stored as signed 32-bit values; the cast to unsigned keeps the bits, so -1
    // becomes 0xFFFFFFFF.
    if (m_left) paintColour(m_left, static_cast<uint32_t>(static_cast<int32_t>(s.LClickColor)));
    if (m_right) paintColour(m_right, static_cast<uint32_t>(static_cast<int32_t>(s.RClickColor)));
    if (m_env.clickSettingsChanged) m_env.clickSettingsChanged();
}

void CCursorDlg::starSizeEdited() {
    if (!m_starSize) return;
    bool number = false;
    const int value = m_starSize->text().trimmed().toInt(&number);
    // Anything outside the sizes a starburst can have puts the field back.
    if (number && value >= MinStarSize && value <= MaxStarSize) m_env.settings.StarSize = value;
    // Runs for accepted and rejected input alike, so the field ends up showing the stored size: "
    // 7 " becomes "7" if 7 is in range, and text that is no number gives way to the previous size.
    m_starSize->setText(QString::number(static_cast<int32_t>(m_env.settings.StarSize)));
}

void CCursorDlg::volumeReleased() {
    if (!m_volume) return;
    m_env.settings.ClickVolume = m_volume->value();
    if (m_env.clickSettingsChanged) m_env.clickSettingsChanged();
}

void CCursorDlg::chooseClickColour(bool left) {
    SharedInt32& setting = left ? m_env.settings.LClickColor : m_env.settings.RClickColor;
    if (!m_env.chooseColour) return;
    const std::optional<uint32_t> chosen =
        m_env.chooseColour(static_cast<uint32_t>(static_cast<int32_t>(setting)));
    // An empty result leaves both the setting and the button's colour as they were.
    if (!chosen) return;
    setting = static_cast<int32_t>(*chosen);
    paintColour(left ? m_left : m_right, *chosen);
}

bool CCursorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_starSize && event->type() == QEvent::FocusOut) starSizeEdited();
    // The event is passed on after the size is read, so the line edit still handles its own focus
    // loss.
    return QWidget::eventFilter(watched, event);
}

void CCursorDlg::paintColour(QPushButton* button, uint32_t colour) {
    if (!button) return;
    // The button is the colour; a black line marks it while it has the focus.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; }"
                                         "QPushButton:focus { border: 1px solid black; }")
                              .arg(NoteFont::colour(colour).name()));
}

}  // namespace zentrel::notes
