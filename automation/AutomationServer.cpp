#include "automation/AutomationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/RegisteredMessages.h"
#include "automation/BusNames.h"
#include "automation/DBusAutomationObject.h"
#include "outside/ZenMessage.h"
#include "session/ProgramSession.h"

namespace zentrel {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The session bus of this user, reached through a local socket; a bus over the network would
// let others drive the recorder.
bool onLocalBus(std::string* why) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string text = address ? address : "";
    if (text.find("tcp:") != std::string::npos) {
        *why = "the session bus is reached over TCP (" + text +
               "); the automation object is offered on a local session bus only";
        return false;
    }
    return true;
}

}  // namespace

AutomationServer::AutomationServer(ProgramSession& session)
    : m_session(session),
      m_bus(QStringLiteral("zentrel-automation")),
      m_pages(session),
      m_host(session, m_pages, session.automationNotes() ? *session.automationNotes() : m_notes),
      m_calls(m_host) {
    // The release is queued behind the commands that came before it, so that a start a client
    // asked for just before leaving runs, and is then stopped and written out by the close.
    m_releasedMessage = RegisteredMessages::registerMessage("ZentrelAutomationReleased");
    m_releasedHandler = m_session.router().handleMessage(
        m_releasedMessage, [this](const WindowMessage&) -> std::optional<intptr_t> {
            CZentrelDlg& dialog = m_session.dialog();
            dialog.setAutomationAttached(false);
            dialog.OnClose();
            return 0;
        });
}

AutomationServer::~AutomationServer() {
    if (m_object) m_bus.unregisterObject(qs(automation::ApplicationPath));
    m_holderWatcher.reset();
    QDBusConnection::disconnectFromBus(m_bus.name());
}

QString AutomationServer::busName() const {
    return m_bus.isConnected() ? m_bus.baseService() : QString();
}

bool AutomationServer::start() {
    std::string why;
    if (onLocalBus(&why)) {
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("zentrel-automation"));
        if (!m_bus.isConnected()) {
            why = "the session bus cannot be reached: " + m_bus.lastError().message().toStdString();
        }
    }
    if (!why.empty()) {
        ZenMessage::note("automation: " + why + ".");
        return false;
    }
    // Commands reach the program on two paths: calls from the bus, and the commands they post
    // to the program's queue. The queue is served in turns with the bus, so a call could
    // otherwise overtake what an earlier call posted: StopRec right after StartRec would find
    // the program idle, and the start would come after it and record on.
    m_object = std::make_unique<DBusAutomationObject>(
        m_calls, [this] { release(); }, [this] { m_session.queue().dispatchPending(); });
    if (!m_bus.registerVirtualObject(qs(automation::ApplicationPath), m_object.get(),
                                     QDBusConnection::SingleNode)) {
        ZenMessage::note("automation: the object cannot be put on the session bus.");
        m_object.reset();
        return false;
    }
    m_session.dialog().setAutomationAttached(true);

    const char* factory = std::getenv(automation::FactoryEnvironment);
    const char* request = std::getenv(automation::RequestEnvironment);
    if (factory && *factory && request && *request) {
        const QString factoryName = QString::fromUtf8(factory);
        const uint32_t number = static_cast<uint32_t>(std::strtoul(request, nullptr, 10));
        // Programs this one starts (a player for Play) are not the factory's instances.
        ::unsetenv(automation::FactoryEnvironment);
        ::unsetenv(automation::RequestEnvironment);
        reportToFactory(factoryName, number);
    } else {
        std::printf("%s\n", busName().toUtf8().constData());
        std::fflush(stdout);
    }
    return true;
}

void AutomationServer::reportToFactory(const QString& factory, uint32_t request) {
    QDBusMessage ready = QDBusMessage::createMethodCall(
        factory, qs(automation::FactoryPath), qs(automation::StartupInterface), "InstanceReady");
    ready << request;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ready), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                QDBusPendingReply<QString> reply = *call;
                if (reply.isError()) {
                    // Nobody waits for this instance any more.
                    ZenMessage::note("automation: the factory did not take this instance: " +
                                     reply.error().message().toStdString());
                    release();
                    return;
                }
                holdBy(reply.value());
            });
}

void AutomationServer::holdBy(const QString& holder) {
    if (holder.isEmpty()) return;  // until Release
    m_holderWatcher = std::make_unique<QDBusServiceWatcher>(
        holder, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    connect(m_holderWatcher.get(), &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { release(); });
    // The client may have gone while this program started.
    if (!m_bus.interface()->isServiceRegistered(holder)) release();
}

void AutomationServer::release() {
    if (m_released) return;
    m_released = true;
    m_holderWatcher.reset();
    if (m_object) {
        m_bus.unregisterObject(qs(automation::ApplicationPath));
        m_object.release()->deleteLater();
    }
    m_session.queue().post(WindowMessage{WindowId::MainDialog, m_releasedMessage, 0, 0});
}

}  // namespace zentrel
