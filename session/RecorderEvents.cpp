/*
 * Turns a series of recorder snapshots into events by comparing each one with the snapshot kept
 * from the call before. track() decides what changed and in which order it is told, event() copies
 * the counters and the corner into the notice, and publish() offers it to the listeners.
 */
#include "session/RecorderEvents.h"

namespace zentrel {

using engine::RecordingState;

Subscription RecorderEvents::subscribe(Listener listener) {
    // The kind in this key has no effect, because publish() tests `all` first.
    return m_listeners.add(Key{true, {}}, std::move(listener));
}

Subscription RecorderEvents::subscribe(RecorderEventKind kind, Listener listener) {
    return m_listeners.add(Key{false, kind}, std::move(listener));
}

RecorderEvent RecorderEvents::event(RecorderEventKind kind, const RecorderSnapshot& now) const {
    RecorderEvent e;
    e.kind = kind;
    e.frameCount = now.frameCount;
    e.startX = now.startX;
    e.startY = now.startY;
    return e;
}

void RecorderEvents::track(const RecorderSnapshot& now) {
    const RecorderSnapshot last = m_last;
    // Stored before the first notice goes out, so a listener that leads to another track() call
    // compares with this state and doesn't publish the same change twice.
    m_last = now;
    const bool wasActive = last.state != RecordingState::Idle;
    const bool isActive = now.state != RecordingState::Idle;
    if (!wasActive && !isActive) return;

    if (!wasActive) {
        RecorderEvent started = event(RecorderEventKind::Started, now);
        started.mode = now.state == RecordingState::Paused ? engine::StartMode::Paused
                                                           : engine::StartMode::Record;
        publish(started);
    } else {
        if (now.startX != last.startX || now.startY != last.startY) {
            publish(event(RecorderEventKind::AreaMoved, now));
        }
    }
    // A recording that just started counts from nothing.
    const int32_t framesBefore = wasActive ? last.frameCount : 0;
    // If the idle snapshot still holds 120 and the new recording has 3 frames, comparing with 120
    // would swallow the notice. A step from 5 to 8 gives one event carrying 8.
    if (now.frameCount > framesBefore) publish(event(RecorderEventKind::FrameWritten, now));

    if (!isActive) {
        publish(event(RecorderEventKind::Stopped, now));
    } else if (wasActive && last.state != now.state) {
        publish(event(now.state == RecordingState::Paused ? RecorderEventKind::Paused
                                                          : RecorderEventKind::Resumed,
                      now));
    }
}

void RecorderEvents::publish(const RecorderEvent& e) {
    m_listeners.walk([&](const Key& key, const Listener& listener) {
        if (key.all || key.kind == e.kind) listener(e);
        return false;
    });
}

}  // namespace zentrel
