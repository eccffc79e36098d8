#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zentrel {

// How a second process asks the running instance to show its main window.
enum class ShowCommand : uint32_t {
    Hide = 0,
    Show = 5,
    Minimize = 6,
    Restore = 9,
};

// The main window of an instance that is already running, seen from a second process.
class RemoteInstance {
public:
    virtual ~RemoteInstance() = default;

    // The text the button with this control id shows now; nothing when it is not published.
    virtual std::optional<std::string> caption(int32_t controlId) = 0;

    // Clicks the button: WM_COMMAND with the control id, notification 0.
    virtual void clickButton(int32_t controlId) = 0;

    // WM_COMMAND with the command id and no control (a menu command such as Close).
    virtual void postCommand(int32_t commandId) = 0;

    virtual void showWindow(ShowCommand command) = 0;
};

// Looks for the running instance: the first top-level window whose title begins with
// "Zentrel".
class InstanceFinder {
public:
    virtual ~InstanceFinder() = default;
    virtual std::unique_ptr<RemoteInstance> findRunningInstance() = 0;
};

}  // namespace zentrel
