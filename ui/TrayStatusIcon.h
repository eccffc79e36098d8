#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "ui/DialogResources.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace zentrel {

// The recorder's icon in the desktop's panel, where the desktop has one: idle, recording or
// paused, with Start/Stop, Pause/Resume and Show in its menu. With the main window minimised
// or hidden for a recording it is how the user sees that the recording runs. UI thread.
class TrayStatusIcon : public QObject {
    Q_OBJECT
public:
    enum class State { Idle = 0, Recording = 1, Paused = 2 };
    struct Commands {
        std::function<void()> startStop;
        std::function<void()> pauseResume;
        std::function<void()> show;
    };

    TrayStatusIcon(DialogResources& resources, Commands commands);
    ~TrayStatusIcon() override;

    // False where the desktop has no tray: nothing is shown then.
    bool available() const { return m_icon != nullptr; }
    void setState(State state, const QString& title);

private:
    DialogResources& m_resources;
    Commands m_commands;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
    QAction* m_startStop = nullptr;
    QAction* m_pauseResume = nullptr;
};

}  // namespace zentrel
