#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "queue/MessageQueue.h"

namespace zentrel {

// Lets the Qt event loop drain the UI thread's message queue: the queue's wake descriptor is
// readable while messages wait, and each wake-up dispatches what is queued at that moment.
// Nested loops (a message box shown by a handler) keep dispatching, as a modal loop would.
class QueuePump : public QObject {
    Q_OBJECT
public:
    // UI thread.
    explicit QueuePump(MessageQueue& queue, QObject* parent = nullptr);

private:
    void onReadable();

    MessageQueue& m_queue;
    QSocketNotifier m_notifier;
};

}  // namespace zentrel
