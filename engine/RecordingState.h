#pragma once

#include <cstdint>

namespace zentrel::engine {

// The recording state the main dialog shows, and every control surface reads: 0 idle,
// 1 recording, 2 paused. Automation clients see these numbers, so they stay fixed.
enum class RecordingState : int32_t { Idle = 0, Recording = 1, Paused = 2 };

// How StartRecording begins: straight into recording, or paused waiting for a resume.
enum class StartMode : int32_t { Record = 1, Paused = 2 };

}  // namespace zentrel::engine
