#pragma once

#include <QObject>

namespace zentrel {

// Swallows every key-down of Escape before any window of the program sees it, so that Escape
// never closes the main dialog or a page of it. Installed on the application object.
class EscapeFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zentrel
