#include "ui/EscapeFilter.h"

#include <QKeyEvent>

namespace zentrel {

bool EscapeFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // A shortcut override is asked first; refusing it keeps Escape shortcuts from firing too.
    if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zentrel
