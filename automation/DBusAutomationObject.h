#pragma once

#include <QDBusVirtualObject>
#include <functional>

#include "automation/AutomationCalls.h"

class QDBusMessage;

namespace zentrel {

// The automation object on the bus at /Application: every method of the dispatch table under
// the application interface, the properties through the standard properties interface, and
// Release. Messages are taken apart here, by hand, so that each argument's bus type is checked
// against the table: a call or a property Set of the wrong type is answered with an
// InvalidArgs error and changes nothing (the generated adaptors would convert it silently).
// Every call first lets `takeTurn` run what was posted before it arrived (a start an earlier
// StartRec asked for, single frames), so that calls see the program as the calls before them
// left it, in the order the client sent them. UI thread.
class DBusAutomationObject : public QDBusVirtualObject {
    Q_OBJECT
public:
    DBusAutomationObject(AutomationCalls& calls, std::function<void()> onRelease,
                         std::function<void()> takeTurn = {}, QObject* parent = nullptr);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusMessage callMethod(const QDBusMessage& message);
    QDBusMessage properties(const QDBusMessage& message);

    AutomationCalls& m_calls;
    std::function<void()> m_onRelease;
    std::function<void()> m_takeTurn;
};

}  // namespace zentrel
