#include "app/CommandForwarder.h"

#include <array>

namespace zentrel {

namespace {
constexpr std::array<std::string_view, 9> RemoteCommands = {
    "-start", "-stop", "-pause", "-resume", "-hide", "-show", "-minimize", "-restore", "-exit"};
}

CommandForwarder::CommandForwarder(InstanceFinder& finder, StringSource strings)
    : m_finder(finder), m_strings(std::move(strings)) {}

bool CommandForwarder::isRemoteCommand(std::string_view argument) {
    for (std::string_view command : RemoteCommands) {
        if (argument == command) return true;
    }
    return false;
}

bool CommandForwarder::shows(RemoteInstance& instance, int32_t controlId, int32_t captionId) {
    const auto text = instance.caption(controlId);
    return text && *text == m_strings(captionId);
}

bool CommandForwarder::ForwardCommand(std::string_view argument) {
    return forward(argument) != Outcome::NotACommand;
}

CommandForwarder::Outcome CommandForwarder::forward(std::string_view argument) {
    if (!isRemoteCommand(argument)) return Outcome::NotACommand;
    const std::unique_ptr<RemoteInstance> instance = m_finder.findRunningInstance();
    if (!instance) return Outcome::NoInstance;
    RemoteInstance& target = *instance;

    if (argument == "-start") {
        if (shows(target, control::StartButton, caption::Start)) {
            target.clickButton(control::StartButton);
        } else if (shows(target, control::PauseButton, caption::Resume)) {
            target.clickButton(control::PauseButton);
        }
    } else if (argument == "-stop") {
        if (shows(target, control::StartButton, caption::Stop)) {
            target.clickButton(control::StartButton);
        }
    } else if (argument == "-pause") {
        if (shows(target, control::PauseButton, caption::Pause) ||
            shows(target, control::PauseButton, caption::StartPaused)) {
            target.clickButton(control::PauseButton);
        }
    } else if (argument == "-resume") {
        if (shows(target, control::PauseButton, caption::Resume)) {
            target.clickButton(control::PauseButton);
        }
    } else if (argument == "-hide") {
        target.showWindow(ShowCommand::Hide);
    } else if (argument == "-show") {
        target.showWindow(ShowCommand::Show);
    } else if (argument == "-minimize") {
        target.showWindow(ShowCommand::Minimize);
    } else if (argument == "-restore") {
        target.showWindow(ShowCommand::Restore);
    } else if (argument == "-exit") {
        target.postCommand(control::CloseCommand);
    }
    return Outcome::Delivered;
}

}  // namespace zentrel
