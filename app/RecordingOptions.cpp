#include "app/RecordingOptions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace zentrel {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view skipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i);
}

// Every option the command line knows, in the order they are tried. The order matters:
// "-recx" before "-rec", and "-hw" and "-hidden" before "-h".
enum class Option {
    None = 0,
    RecordAndExit,
    Record,
    WindowArea,
    Hidden,
    X,
    Y,
    Width,
    Height,
    Rate,
    FileName,
    IncOn,
    IncOff,
    SoundOn,
    SoundOff,
    KeyFrames,
    NoCursor,
    RegisterOnly,
    HideTab,
};

struct Prefix {
    std::string_view text;
    Option option;
};

constexpr Prefix Prefixes[] = {
    {"-recx", Option::RecordAndExit},
    {"-rec", Option::Record},
    {"-hw", Option::WindowArea},
    {"-hidden", Option::Hidden},
    {"-x", Option::X},
    {"-y", Option::Y},
    {"-w", Option::Width},
    {"-h", Option::Height},
    {"-f", Option::Rate},
    {"-a", Option::FileName},
    {"-i+", Option::IncOn},
    {"-i-", Option::IncOff},
    {"-s+", Option::SoundOn},
    {"-s-", Option::SoundOff},
    {"-k", Option::KeyFrames},
    {"-nocursor", Option::NoCursor},
    {"-regonly", Option::RegisterOnly},
    {"-t", Option::HideTab},
};

}  // namespace

int64_t RecordingOptions::readHandle(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    constexpr int64_t Limit = std::numeric_limits<int64_t>::max() / 10 - 1;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        if (value < Limit) value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

int32_t RecordingOptions::readInteger(std::string_view text) {
    const int64_t value = readHandle(text);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

double RecordingOptions::readFraction(std::string_view text) {
    text = skipBlanks(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

RecordingOptions RecordingOptions::parse(const std::vector<std::string>& args,
                                         const WindowLookup& windowLookup) {
    RecordingOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        Option option = Option::None;
        std::string_view rest;
        for (const Prefix& prefix : Prefixes) {
            if (startsWith(arg, prefix.text)) {
                option = prefix.option;
                rest = arg.substr(prefix.text.size());
                break;
            }
        }
        switch (option) {
            case Option::None:
                break;
            case Option::RecordAndExit:
                options.recordAtStart = true;
                options.exitAfterRecording = true;
                break;
            case Option::Record:
                options.recordAtStart = true;
                break;
            case Option::WindowArea: {
                const int64_t handle = readHandle(rest);
                if (handle == 0 || !windowLookup) break;
                if (const auto rect = windowLookup(handle)) {
                    options.startX = rect->x;
                    options.startY = rect->y;
                    options.width = rect->width;
                    options.height = rect->height;
                }
                break;
            }
            case Option::Hidden:
                options.startHidden = true;
                break;
            case Option::X:
                options.startX = readInteger(rest);
                break;
            case Option::Y:
                options.startY = readInteger(rest);
                break;
            case Option::Width:
                options.width = readInteger(rest);
                break;
            case Option::Height:
                options.height = readInteger(rest);
                break;
            case Option::Rate:
                options.fps = readFraction(rest);
                break;
            case Option::FileName:
                // The name is looked at as an option in its turn too; the loop goes on with it.
                if (i + 1 < args.size()) options.aviFileName = args[i + 1];
                break;
            case Option::IncOn:
                options.incFilename = true;
                break;
            case Option::IncOff:
                options.incFilename = false;
                break;
            case Option::SoundOn:
                options.recSound = true;
                break;
            case Option::SoundOff:
                options.recSound = false;
                break;
            case Option::KeyFrames:
                options.keyFrames = readInteger(rest);
                break;
            case Option::NoCursor:
                options.recordCursor = false;
                break;
            case Option::RegisterOnly:
                options.registerOnly = true;
                break;
            case Option::HideTab:
                if (!rest.empty()) {
                    const int32_t tab = readInteger(rest);
                    if (tab >= 0 && tab <= 9) options.hideTabs[static_cast<size_t>(tab)] = true;
                }
                break;
        }
    }
    return options;
}

}  // namespace zentrel
