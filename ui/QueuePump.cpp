/*
 * Watches the queue's wake descriptor from construction on and answers each activation with a
 * single dispatchPending call.
 */
#include "ui/QueuePump.h"

namespace zentrel {

QueuePump::QueuePump(MessageQueue& queue, QObject* parent)
    : QObject(parent), m_queue(queue), m_notifier(queue.wakeFd(), QSocketNotifier::Read) {
    connect(&m_notifier, &QSocketNotifier::activated, this, &QueuePump::onReadable);
}

void QueuePump::onReadable() {
    m_queue.dispatchPending();
}

}  // namespace zentrel
