#pragma once

#include <cstdint>
#include <functional>

#include "engine/RecorderTypes.h"
#include "session/HandlerList.h"
#include "session/Subscription.h"

namespace zentrel {

enum class RecorderEventKind {
    Started = 1,   // `mode`: recording or paused from the start
    Paused,        // recording -> paused
    Resumed,       // paused -> recording
    AreaMoved,     // the recorded area follows the mouse: `startX`, `startY` are its corner now
    FrameWritten,  // `frameCount`: the frames in the file now (one notice may cover several)
    Stopped,       // the recording is over and its file closed; `frameCount` is final
};

struct RecorderEvent {
    RecorderEventKind kind = RecorderEventKind::Started;
    engine::StartMode mode = engine::StartMode::Record;
    int32_t frameCount = 0;
    int32_t startX = 0;
    int32_t startY = 0;
};

// What the recorder looks like at one moment, as the UI thread reads it.
struct RecorderSnapshot {
    engine::RecordingState state = engine::RecordingState::Idle;
    int32_t frameCount = 0;
    int32_t startX = 0;
    int32_t startY = 0;
};

// What happened to the recording, for the parts that follow it (the frame round the area, the
// live status, the notes, automation). The session hands it a snapshot of the recorder after
// every message it dispatches and when a recording ends; the difference from the last one is
// published in the order the recording went through it: a start first, then a move of the area
// and the frames written, then a pause, a resume or the stop. A recording that failed to start
// publishes nothing. UI thread throughout; listeners may subscribe and unsubscribe from
// inside a notice.
class RecorderEvents {
public:
    using Listener = std::function<void(const RecorderEvent&)>;

    // Every kind of event.
    Subscription subscribe(Listener listener);
    // Only events of this kind.
    Subscription subscribe(RecorderEventKind kind, Listener listener);

    // Publishes what changed since the last snapshot.
    void track(const RecorderSnapshot& now);

private:
    void publish(const RecorderEvent& event);
    RecorderEvent event(RecorderEventKind kind, const RecorderSnapshot& now) const;

    struct Key {
        bool all = true;
        RecorderEventKind kind = RecorderEventKind::Started;
    };
    HandlerList<Key, Listener> m_listeners;
    RecorderSnapshot m_last;
};

}  // namespace zentrel
