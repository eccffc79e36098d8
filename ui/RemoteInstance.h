#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    // 0 idle, 1 recording, 2 paused; nothing when the instance does not publish it.
    virtual std::optional<int32_t> recordState() { return std::nullopt; }

    // How many recordings' files the instance has closed; nothing when it does not publish it.
    virtual std::optional<uint32_t> filesClosed() { return std::nullopt; }
    // Returns once the instance has closed more files than `count`, its window has gone, or
    // `limit` has passed, whichever comes first.
    virtual void waitForFilesClosedAbove(uint32_t count, std::chrono::milliseconds limit) {
        (void)count;
        (void)limit;
    }
};

// Looks for running instances: top-level windows whose title begins with "Zentrel".
class InstanceFinder {
public:
    virtual ~InstanceFinder() = default;
    virtual std::unique_ptr<RemoteInstance> findRunningInstance() = 0;

    // Every running instance, the one started first first, the newest last.
    virtual std::vector<std::unique_ptr<RemoteInstance>> runningInstances() {
        std::vector<std::unique_ptr<RemoteInstance>> instances;
        if (auto instance = findRunningInstance()) instances.push_back(std::move(instance));
        return instances;
    }
};

}  // namespace zentrel
