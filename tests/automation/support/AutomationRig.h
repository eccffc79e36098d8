/*
 * Gives tests a session bus and display of their own, so that a recorder can be activated and
 * called without touching the user's session. The rig starts the display first, then a bus daemon
 * with a matching environment, and reads the bus address back through a pipe. A test checks ok(),
 * opens a connection with connect, asks createInstance for a bus name and hands both to Recorder,
 * whose calls block until a reply or a timeout. The rig must outlive the connections made to its
 * bus.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "PrivateDisplay.h"

namespace zentrel::test {

// A private display with a window manager and a private session bus whose activation finds
// the recorder through the files "-regonly" wrote into the test's home; plus a client
// connection of the test's own. The bus daemon is stopped by its process id.
class AutomationRig {
public:
    AutomationRig() : m_display(PrivateDisplay::WindowManager::Openbox) {
        // Qt D-Bus needs an application object. It keeps references to argc and argv, hence the
        // statics, and it is left alive so that later rigs in the same process can share it.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "automation-test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        // Each early return leaves the address empty, which is what ok() reports.
        if (!m_display.ok()) return;
        const std::string home = m_display.folder();
        int pipeFds[2];
        // Close-on-exec keeps other child processes from inheriting the pipe; the write end
        // reaches the daemon through passFd, and --print-address=3 expects it as descriptor 3.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        zentrel::testing::ChildProcess::Options options;
        // What activated programs see: the bus daemon passes its own environment on.
        options.environment = {{"DISPLAY", m_display.name()},
                               {"HOME", home},
                               {"XDG_DATA_HOME", home + "/share"},
                               {"XDG_RUNTIME_DIR", home},
                               {"ZENTREL_REGISTRY_ROOT", home + "/registry"},
                               {"QT_QPA_PLATFORM", "xcb"},
                               {"PULSE_SERVER", ""},
                               {"DBUS_SESSION_BUS_ADDRESS", ""},
                               {"WAYLAND_DISPLAY", ""}};
        options.passFd = pipeFds[1];
        std::string error;
        const bool started = m_bus.start(
            {"dbus-daemon", "--session", "--nofork", "--print-address=3"}, options, &error);
        ::close(pipeFds[1]);
        // Our copy of the write end is closed before this read, so a daemon that dies early gives
        // end of file instead of holding the test for the full ten seconds.
        if (started) m_address = zentrel::testing::readLine(pipeFds[0], std::chrono::seconds(10));
        ::close(pipeFds[0]);
        if (m_address.empty()) return;
        // Programs started directly on the display need the same bus and data folder as those the
        // daemon activates.
        m_display.addEnvironment("DBUS_SESSION_BUS_ADDRESS=" + m_address);
        m_display.addEnvironment("XDG_DATA_HOME=" + home + "/share");
    }
    // Runs before the members are destroyed, so the bus is gone before the display it points
    // programs to.
    ~AutomationRig() { m_bus.stop(); }

    bool ok() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }
    PrivateDisplay& display() { return m_display; }
    std::string home() const { return m_display.folder(); }

    // A new client connection to the private bus.
    QDBusConnection connect(const QString& name) {
        return QDBusConnection::connectToBus(QString::fromStdString(m_address), name);
    }

    // Whether anyone owns the name now.
    static bool hasOwner(QDBusConnection& bus, const QString& name) {
        return bus.interface()->isServiceRegistered(name).value();
    }

private:
    PrivateDisplay m_display;
    zentrel::testing::ChildProcess m_bus;
    std::string m_address;
};

// Calls on one recorder instance.
class Recorder {
public:
    Recorder(QDBusConnection bus, QString name) : m_bus(std::move(bus)), m_name(std::move(name)) {}

    // A failure comes back as an error message rather than an exception; the caller has to look at
    // the reply's type.
    QDBusMessage call(const QString& method, const QVariantList& arguments = {},
                      const QString& interface = "org.zentrel.Zenli2.Application") {
        QDBusMessage message =
            QDBusMessage::createMethodCall(m_name, "/Application", interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 10000);
    }
    QVariant result(const QString& method, const QVariantList& arguments = {}) {
        const QDBusMessage reply = call(method, arguments);
        // For a void method the list is empty, and value(0) then gives an invalid QVariant instead
        // of failing.
        return reply.arguments().value(0);
    }
    QVariant get(const QString& property) {
        const QDBusMessage reply =
            call("Get", {QString("org.zentrel.Zenli2.Application"), property},
                 "org.freedesktop.DBus.Properties");
        // The standard Get call returns its value inside a D-Bus variant, so it is unwrapped
        // twice.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // Set takes a variant, and the QVariant's own type decides what is sent, so a 16-bit property
    // needs a 16-bit value to match its declared type.
    QDBusMessage set(const QString& property, const QVariant& value) {
        return call("Set",
                    {QString("org.zentrel.Zenli2.Application"), property,
                     QVariant::fromValue(QDBusVariant(value))},
                    "org.freedesktop.DBus.Properties");
    }
    const QString& name() const { return m_name; }

private:
    QDBusConnection m_bus;
    QString m_name;
};

// Asks the factory for a recorder; the bus name, or empty with the error in `error`.
inline QString createInstance(QDBusConnection& bus, bool heldUntilRelease,
                              std::string* error = nullptr) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        "org.zentrel.Zenli2", "/Factory", "org.zentrel.Zenli2.Factory", "CreateInstance");
    message << heldUntilRelease;
    // Allows 40 seconds against the usual 10, because the bus may first have to start the program
    // that owns the factory.
    const QDBusMessage reply = bus.call(message, QDBus::Block, 40000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // Written only on failure; after a success the caller's text is left as it was.
        if (error) *error = reply.errorMessage().toStdString();
        return {};
    }
    return reply.arguments().value(0).toString();
}

}  // namespace zentrel::test
