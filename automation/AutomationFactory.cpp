/*
 * Serves a small D-Bus object that starts one recorder process per `CreateInstance` call and
 * answers the call later. `createInstance` files the open call under a number and hands that
 * number to the new process through its environment. The recorder reports back with
 * `InstanceReady` and the same number, upon which `instanceReady` answers both sides; a deadline
 * leads to `fail` instead. Both ways remove the entry from `m_requests`, and once that map is
 * empty the idle timer runs towards the end of the process.
 */
#include "automation/AutomationFactory.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#include <string_view>

#include "automation/AutomationIntrospection.h"
#include "automation/BusNames.h"

namespace zentrel {

namespace {

// The length is passed along because a `string_view` need not end in a NUL.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// How long a recorder may take to come up (display connection, resources, settings, bus).
constexpr int StartTimeoutMs = 30000;
// How long the factory stays after its last answer, so that a script asking for several
// recorders does not start it anew for each.
constexpr int IdleEndMs = 10000;

const QString StartFailed = QStringLiteral("org.zentrel.Zenli2.Error.StartFailed");

}  // namespace

// Opens a connection under its own name instead of using Qt's shared session bus, so the
// destructor can close it by that name.
AutomationFactory::AutomationFactory(QString program, QObject* parent)
    : QDBusVirtualObject(parent),
      m_program(std::move(program)),
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("zentrel-factory"))) {
    m_idle.setSingleShot(true);
    m_idle.setInterval(IdleEndMs);
    // The map is looked at again when the timer fires, so the process does not quit while a client
    // still waits for its recorder.
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_requests.empty()) QCoreApplication::quit();
    });
}

AutomationFactory::~AutomationFactory() {
    m_bus.unregisterObject(qs(automation::FactoryPath));
    m_bus.unregisterService(qs(automation::FactoryService));
    QDBusConnection::disconnectFromBus(m_bus.name());
}

// The object is registered before the name is taken: a client's first call can arrive as soon as
// the name is owned, and must find the object there.
bool AutomationFactory::start() {
    if (!m_bus.isConnected()) {
        std::fprintf(stderr, "Zentrel: automation factory: no session bus: %s\n",
                     m_bus.lastError().message().toLocal8Bit().constData());
        return false;
    }
    if (!m_bus.registerVirtualObject(qs(automation::FactoryPath), this,
                                     QDBusConnection::SingleNode) ||
        !m_bus.registerService(qs(automation::FactoryService))) {
        std::fprintf(stderr, "Zentrel: automation factory: the name %s is taken\n",
                     qs(automation::FactoryService).toLocal8Bit().constData());
        return false;
    }
    // Without this a factory that is started but never asked for a recorder would run on for good.
    scheduleIdleEnd();
    return true;
}

// The return value is the process's exit code: 1 when the bus or the name could not be had,
// otherwise what the event loop ends with, 0 after an idle end. It needs an existing
// `QCoreApplication`.
int AutomationFactory::run(const QString& program) {
    AutomationFactory factory(program);
    if (!factory.start()) return 1;
    return QCoreApplication::exec();
}

// Gives only the interface elements; `handleMessage` has them wrapped into a document. The
// argument types must agree with the signatures checked there, "b" and "u".
QString AutomationFactory::introspect(const QString&) const {
    return QStringLiteral(
               "  <interface name=\"%1\">\n"
               "    <method name=\"CreateInstance\">\n"
               "      <arg name=\"heldUntilRelease\" type=\"b\" direction=\"in\"/>\n"
               "      <arg name=\"busName\" type=\"s\" direction=\"out\"/>\n"
               "    </method>\n"
               "  </interface>\n"
               "  <interface name=\"%2\">\n"
               "    <method name=\"InstanceReady\">\n"
               "      <arg name=\"request\" type=\"u\" direction=\"in\"/>\n"
               "      <arg name=\"holder\" type=\"s\" direction=\"out\"/>\n"
               "    </method>\n"
               "  </interface>\n")
        .arg(qs(automation::FactoryInterface), qs(automation::StartupInterface));
}

// Each method call is answered here or, for an accepted `CreateInstance`, later, and true tells Qt
// that nothing is left to do. Messages that are not method calls are handed back with false.
bool AutomationFactory::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString interface = message.interface();
    // Client bindings (dbus-python among them) ask before their first call.
    if (interface == QStringLiteral("org.freedesktop.DBus.Introspectable") &&
        message.member() == "Introspect") {
        m_bus.send(message.createReply(QString::fromStdString(
            automation::introspectionReply(introspect(message.path()).toStdString()))));
        return true;
    }
    // D-Bus lets a caller leave out the interface, so `CreateInstance` is accepted without one.
    // `InstanceReady` has to name its interface.
    if ((interface.isEmpty() || interface == qs(automation::FactoryInterface)) &&
        message.member() == "CreateInstance") {
        if (message.signature() != "b") {
            m_bus.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                QStringLiteral("CreateInstance takes (b), not (%1)").arg(message.signature())));
            return true;
        }
        createInstance(message);
        return true;
    }
    // A wrong signature is part of the condition here, so such a report falls through to the
    // unknown method error below.
    if (interface == qs(automation::StartupInterface) && message.member() == "InstanceReady" &&
        message.signature() == "u") {
        instanceReady(message);
        return true;
    }
    m_bus.send(message.createErrorReply(
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("No method %1 in %2").arg(message.member(), interface)));
    return true;
}

void AutomationFactory::createInstance(const QDBusMessage& message) {
    // Stopped while a request is under way; each way out of the request has to call
    // `scheduleIdleEnd` to set it going again.
    m_idle.stop();
    const uint32_t number = m_nextRequest++;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The unique name of this connection, not the well-known one, so the report reaches the very
    // process that holds the request. The number that follows tells which request it belongs to.
    environment.insert(QString::fromLatin1(automation::FactoryEnvironment), m_bus.baseService());
    environment.insert(QString::fromLatin1(automation::RequestEnvironment),
                       QString::number(number));
    QProcess process;
    process.setProgram(m_program);
    process.setArguments({qs(automation::AutomationSwitch)});
    process.setProcessEnvironment(environment);
    // The recorder outlives the factory; its output goes where the factory's goes.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // When the start itself fails the client hears it at once, and no entry is made for the
    // request.
    if (!process.startDetached()) {
        m_bus.send(message.createErrorReply(
            StartFailed, QStringLiteral("%1 could not be started").arg(m_program)));
        scheduleIdleEnd();
        return;
    }
    Request request;
    request.call = message;
    // Answered once the recorder has reported.
    request.call.setDelayedReply(true);
    const bool heldUntilRelease = message.arguments().value(0).toBool();
    // With false, a caller at ":1.42" makes the holder ":1.42", and the recorder lives as long as
    // that connection. With true the holder is empty and the recorder waits for `Release`.
    request.holder = heldUntilRelease ? QString() : message.service();
    // Owned by the request, so erasing the entry in `instanceReady` also cancels the deadline.
    request.deadline = std::make_unique<QTimer>();
    request.deadline->setSingleShot(true);
    // The number is captured, not a reference to the entry, and `fail` looks it up anew.
    connect(request.deadline.get(), &QTimer::timeout, this, [this, number] {
        fail(number, QStringLiteral("the recorder did not come up in time"));
    });
    request.deadline->start(StartTimeoutMs);
    // The recorder already runs, but its report is handled through the event loop after this
    // method has returned, so it finds the entry.
    m_requests.emplace(number, std::move(request));
}

void AutomationFactory::instanceReady(const QDBusMessage& message) {
    const uint32_t number = message.arguments().value(0).toUInt();
    const auto found = m_requests.find(number);
    // A recorder that reports after its deadline ends up here: `fail` has already answered the
    // client and dropped the entry, so the recorder gets an error instead of a holder.
    if (found == m_requests.end()) {
        m_bus.send(message.createErrorReply(StartFailed,
                                            QStringLiteral("no request %1 waits").arg(number)));
        return;
    }
    // The recorder learns whom it is held by, the client learns where its recorder is.
    m_bus.send(message.createReply(found->second.holder));
    // `message.service()` is the sender of the report, the recorder's unique bus name. The entry
    // is needed for both replies, so it is erased only after them.
    m_bus.send(found->second.call.createReply(message.service()));
    m_requests.erase(found);
    scheduleIdleEnd();
}

void AutomationFactory::fail(uint32_t number, const QString& why) {
    const auto found = m_requests.find(number);
    // A request that has been answered is gone from the map, so a client gets no second answer.
    if (found == m_requests.end()) return;
    m_bus.send(found->second.call.createErrorReply(StartFailed, why));
    m_requests.erase(found);
    scheduleIdleEnd();
}

// Does nothing while requests wait. With two open, the first answer leaves the timer stopped and
// the second starts it; a later call starts the full wait over.
void AutomationFactory::scheduleIdleEnd() {
    if (m_requests.empty()) m_idle.start();
}

}  // namespace zentrel
