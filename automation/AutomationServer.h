#pragma once

#include <QDBusConnection>
#include <QObject>
#include <memory>
#include <string>

#include "automation/AutomationCalls.h"
#include "automation/NoNotes.h"
#include "automation/ProgramAutomationPages.h"
#include "automation/SessionAutomationHost.h"
#include "session/Subscription.h"

class QDBusServiceWatcher;

namespace zentrel {

class DBusAutomationObject;
class ProgramSession;

// The automation object of a program started for automation, and its life. The object goes
// on the user's session bus at /Application; the client that had the instance started holds
// it through its bus connection (or, for clients whose every call is a connection of its own,
// until it calls Release). While held, closing the main window only hides it; once released
// the program closes as its Close command does, the settings saved as usual.
//
// Started by the factory, the instance reports to it and learns its holder from the answer;
// started by hand with -Automation, it is held until Release and says its bus name on
// standard output. UI thread, with the session alive for as long as the server.
class AutomationServer : public QObject {
    Q_OBJECT
public:
    explicit AutomationServer(ProgramSession& session);
    ~AutomationServer() override;

    // Joins the session bus and puts the object there; false with the reason told when the
    // bus cannot be used.
    bool start();
    // The program's own bus name (":1.42"); empty before start.
    QString busName() const;

private:
    void reportToFactory(const QString& factory, uint32_t request);
    void holdBy(const QString& holder);
    // The client let go: the object leaves the bus and the program closes.
    void release();

    ProgramSession& m_session;
    QDBusConnection m_bus;
    NoNotes m_notes;
    ProgramAutomationPages m_pages;
    SessionAutomationHost m_host;
    AutomationCalls m_calls;
    std::unique_ptr<DBusAutomationObject> m_object;
    std::unique_ptr<QDBusServiceWatcher> m_holderWatcher;
    uint32_t m_releasedMessage = 0;
    Subscription m_releasedHandler;
    bool m_released = false;
};

}  // namespace zentrel
