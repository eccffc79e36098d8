#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "outside/ResourceIds.h"
#include "ui/RemoteInstance.h"

namespace zentrel {

// Control and command ids of the main dialog that a second process clicks.
namespace control {
inline constexpr int32_t StartButton = 1000;
inline constexpr int32_t PauseButton = 1001;
inline constexpr int32_t PlayButton = 1002;
inline constexpr int32_t CloseCommand = 1113;
}  // namespace control

// Button captions of the main dialog's states, as resource string ids.
namespace caption {
inline constexpr int32_t Stop = StringId::StopCaption;
inline constexpr int32_t Start = StringId::StartCaption;
inline constexpr int32_t Pause = StringId::PauseCaption;
inline constexpr int32_t Resume = StringId::ResumeCaption;
inline constexpr int32_t StartPaused = StringId::StartPausedCaption;
}  // namespace caption

// Hands the remote-control commands of the command line to a running instance. With several
// running, each command goes to the newest one that it fits (chooseInstance). The instance is
// driven through its buttons, decided by what they show, so a command that does not fit the
// instance's state (-stop on an idle recorder) does nothing.
class CommandForwarder {
public:
    using StringSource = std::function<std::string(int32_t id)>;

    enum class Outcome {
        NotACommand = 0,  // the argument is none of the nine commands
        Delivered,        // a running instance got the command (it may not fit its state)
        NoInstance,       // no running instance was found
    };

    CommandForwarder(InstanceFinder& finder, StringSource strings);

    // Main thread of the second process. True when the argument is one of the nine commands,
    // also when no instance runs; false for anything else.
    bool ForwardCommand(std::string_view argument);
    // The same, saying whether an instance was there to take the command.
    Outcome forward(std::string_view argument);

    static bool isRemoteCommand(std::string_view argument);

    // The instance a command is for, or nothing when none runs.
    std::unique_ptr<RemoteInstance> chooseInstance(std::string_view argument);

private:
    bool shows(RemoteInstance& instance, int32_t controlId, int32_t captionId);

    InstanceFinder& m_finder;
    StringSource m_strings;
};

}  // namespace zentrel
