#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>
#include <map>
#include <memory>

namespace zentrel {

// The activatable side of automation: the bus starts the program as the factory
// ("-AutomationFactory") when a client first calls the well-known name, and each
// CreateInstance(heldUntilRelease) starts a recorder of its own for the caller, a single-use
// object as automation clients know it. The answer, once that recorder has joined the bus
// and put its object there, is the recorder's unique bus name. heldUntilRelease false: the
// recorder lives while the caller's connection does; true: until the caller (or any client)
// calls Release, for shell scripts whose every call is a connection of its own.
//
// The factory has no window; it ends a while after the last request was answered, and the bus
// starts it again for the next. UI thread.
class AutomationFactory : public QDBusVirtualObject {
    Q_OBJECT
public:
    // `program`: the recorder to start for each request.
    explicit AutomationFactory(QString program, QObject* parent = nullptr);
    ~AutomationFactory() override;

    // Takes the well-known name; false with the reason on standard error otherwise.
    bool start();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // Runs the factory until it is idle; the process's exit code.
    static int run(const QString& program);

private:
    struct Request {
        QDBusMessage call;
        QString holder;  // empty: held until Release
        std::unique_ptr<QTimer> deadline;
    };
    void createInstance(const QDBusMessage& message);
    void instanceReady(const QDBusMessage& message);
    void fail(uint32_t number, const QString& why);
    void scheduleIdleEnd();

    QString m_program;
    QDBusConnection m_bus;
    std::map<uint32_t, Request> m_requests;
    uint32_t m_nextRequest = 1;
    QTimer m_idle;
};

}  // namespace zentrel
