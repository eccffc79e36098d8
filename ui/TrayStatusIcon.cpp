/*
 * Keeps a tray icon and its menu in step with the recorder's state, and passes clicks on to the
 * callbacks given at construction. The constructor builds the menu once, and setState then swaps
 * the icon, the tooltip and two menu texts.
 */
#include "ui/TrayStatusIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "outside/ResourceIds.h"

namespace zentrel {

TrayStatusIcon::TrayStatusIcon(DialogResources& resources, Commands commands)
    : m_resources(resources), m_commands(std::move(commands)) {
    // Without a tray m_icon stays null, which is what available() and setState() test.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_menu = std::make_unique<QMenu>();
    // The first two actions start without text, since their wording depends on the state; setState
    // fills it in.
    m_startStop = m_menu->addAction(QString(), [this] {
        if (m_commands.startStop) m_commands.startStop();
    });
    m_pauseResume = m_menu->addAction(QString(), [this] {
        if (m_commands.pauseResume) m_commands.pauseResume();
    });
    m_menu->addSeparator();
    m_menu->addAction(m_resources.string(StringId::ShowWindowItem), [this] {
        if (m_commands.show) m_commands.show();
    });
    m_icon = new QSystemTrayIcon(this);
    // The icon does not take ownership of the menu, so m_menu has to keep it alive.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](auto reason) {
        if (reason == QSystemTrayIcon::Trigger && m_commands.show) m_commands.show();
    });
    m_icon->show();
}

TrayStatusIcon::~TrayStatusIcon() = default;

void TrayStatusIcon::setState(State state, const QString& title) {
    if (!m_icon) return;
    const int iconId = state == State::Recording ? IconId::Recording
                       : state == State::Paused  ? IconId::Paused
                                                 : IconId::Idle;
    m_icon->setIcon(m_resources.icon(iconId));
    m_icon->setToolTip(title);
    m_startStop->setText(
        m_resources.string(state == State::Idle ? StringId::StartCaption : StringId::StopCaption));
    // This item is never blank: idle offers a paused start, paused offers resume, and recording
    // offers pause.
    m_pauseResume->setText(m_resources.string(state == State::Idle ? StringId::StartPausedCaption
                                              : state == State::Paused ? StringId::ResumeCaption
                                                                       : StringId::PauseCaption));
}

}  // namespace zentrel
