#include "app/RecordingOptions.h"

#include <cstdlib>
#include <string_view>

#include "app/SettingsTable.h"

namespace zentrel {

namespace {

// A decimal integer at the start of the text, 0 without digits; wider values
// keep their low 32 bits.
int32_t number(std::string_view text) {
    return static_cast<int32_t>(std::strtoll(std::string(text).c_str(), nullptr, 10));
}

double rate(std::string_view text) {
    return std::strtod(std::string(text).c_str(), nullptr);
}

}  // namespace

RecordingOptionsResult applyRecordingOptions(RecordingSettings& s,
                                             const std::vector<std::string>& arguments,
                                             const WindowRectLookup& lookupWindow) {
    RecordingOptionsResult result;
    const size_t maxFileName = findSetting("AVIFileName")->maxTextLength;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view arg = arguments[i];
        auto after = [&](std::string_view prefix) { return arg.substr(prefix.size()); };
        if (arg.starts_with("-recx")) {
            s.RecordAtStart = 1;
            s.ExitAfterRecording = 1;
        } else if (arg.starts_with("-rec")) {
            s.RecordAtStart = 1;
        } else if (arg.starts_with("-hw")) {
            int64_t handle = static_cast<uint32_t>(number(after("-hw")));
            if (handle != 0 && lookupWindow) {
                if (auto rect = lookupWindow(handle)) {
                    s.StartX = rect->x;
                    s.StartY = rect->y;
                    s.Width = rect->width;
                    s.Height = rect->height;
                }
            }
        } else if (arg.starts_with("-hidden")) {
            result.hidden = true;
        } else if (arg.starts_with("-x")) {
            s.StartX = number(after("-x"));
        } else if (arg.starts_with("-y")) {
            s.StartY = number(after("-y"));
        } else if (arg.starts_with("-w")) {
            s.Width = number(after("-w"));
        } else if (arg.starts_with("-h")) {
            s.Height = number(after("-h"));
        } else if (arg.starts_with("-f")) {
            s.FPS = s.FPSPlay = rate(after("-f"));
        } else if (arg.starts_with("-a")) {
            // The next argument is the file name and is still examined as an
            // option itself. A name longer than the field holds is not taken.
            if (i + 1 < arguments.size() && arguments[i + 1].size() <= maxFileName) {
                s.AVIFileName = arguments[i + 1];
            }
        } else if (arg.starts_with("-i+")) {
            s.IncFilename = 1;
        } else if (arg.starts_with("-i-")) {
            s.IncFilename = 0;
        } else if (arg.starts_with("-s+")) {
            s.RecSound = 1;
        } else if (arg.starts_with("-s-")) {
            s.RecSound = 0;
        } else if (arg.starts_with("-k")) {
            s.KeyFrames = number(after("-k"));
        } else if (arg.starts_with("-nocursor")) {
            s.RecordCursor = 0;
        } else if (arg.starts_with("-regonly")) {
            result.regOnly = true;
        } else if (arg.starts_with("-t")) {
            std::string_view rest = after("-t");
            int32_t tab = number(rest);
            if (!rest.empty() && tab >= 0 && tab <= 9) s.HiddenTabs[static_cast<size_t>(tab)] = 1;
        }
    }
    return result;
}

}  // namespace zentrel
