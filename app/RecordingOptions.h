#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/SettingValues.h"

namespace zentrel {

// A window's rectangle as the "-hw" option takes it over: position and size in root pixels.
struct WindowArea {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// One recording option of the command line: the prefix an argument begins with and the
// settings, by stored name, that it writes ("" fills the unused places).
struct CommandLineOption {
    std::string_view prefix;
    std::array<std::string_view, 4> settings;
};

// The recording options of the command line, collected over all arguments. Each field is set
// only when an argument named it, so the caller overwrites exactly the settings the user gave;
// a later argument wins over an earlier one, as it would had the settings been written in turn.
struct RecordingOptions {
    // Looks up "-hw"'s number: the rectangle when it names a window, nothing otherwise.
    using WindowLookup = std::function<std::optional<WindowArea>(int64_t handle)>;

    std::optional<bool> recordAtStart;       // `RecordAtStart`
    std::optional<bool> exitAfterRecording;  // `ExitAfterRecording`
    bool startHidden = false;
    std::optional<int32_t> startX;                // `StartX`
    std::optional<int32_t> startY;                // `StartY`
    std::optional<int32_t> width;                 // `Width`
    std::optional<int32_t> height;                // `Height`
    std::optional<double> fps;                    // `FPS` and `FPSPlay`
    std::optional<std::string> aviFileName;       // `AVIFileName`
    std::optional<bool> incFilename;              // `IncFilename`
    std::optional<bool> recSound;                 // `RecSound`
    std::optional<int32_t> keyFrames;             // `KeyFrames`
    std::optional<bool> recordCursor;             // `RecordCursor`
    bool registerOnly = false;                    // "-regonly"
    std::array<bool, HiddenTabCount> hideTabs{};  // tabs whose `HiddenTabs` entry becomes 1
    // One line for every option whose value was not a plain number: the option as typed,
    // what it was read as and what that changed. A typing mistake ("-height", "-w 640")
    // still applies as it always has; these lines let the user see it did.
    std::vector<std::string> notes;

    // Reads every argument (the program name not included). Each is matched against the
    // option prefixes in a fixed order and the first prefix it begins with applies, so
    // "-height" is "-h" with the text "eight". Arguments that match nothing are ignored.
    static RecordingOptions parse(const std::vector<std::string>& args,
                                  const WindowLookup& windowLookup);

    // Every option in the order arguments are matched against them.
    static std::vector<CommandLineOption> optionTable();

    // The number after a prefix, read the way the command line always has: leading blanks and
    // a sign allowed, digits up to the first other character, 0 when there are none. Values
    // beyond 32 bits are clamped rather than wrapped.
    static int32_t readInteger(std::string_view text);
    static int64_t readHandle(std::string_view text);

    // A rate after "-f": a decimal fraction read up to the first character that does not
    // belong to it, independent of the user's locale; 0 when there is none.
    static double readFraction(std::string_view text);
};

}  // namespace zentrel
