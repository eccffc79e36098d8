/*
 * Turns the command line's arguments into optional setting values and notes for the user. parse
 * matches each argument against the prefix table, and the row's kind selects the case that handles
 * the text after the prefix. Numbers pass through two separate paths: the lenient readers decide
 * the value that is stored, while the strict isPlain checks decide only whether a note is added. A
 * change to one path therefore needs a look at the other, or the notes no longer fit what was
 * read.
 */
#include "app/RecordingOptions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zentrel {

namespace {

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The cast to unsigned char is required because isspace is undefined for negative char values.
// Text of blanks alone gives an empty view.
std::string_view skipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i);
}

// Every option the command line knows, in the order they are tried. The order matters:
// "-recx" before "-rec", and "-hw" and "-hidden" before "-h".
enum class Option {
    // Stays selected when an argument begins with none of the prefixes.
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

// Pairs the row that optionTable hands out with the kind that parse switches on.
struct Prefix {
    CommandLineOption option;
    Option kind;
};

// The first match wins, so a new prefix that extends an existing one must stand before it.
// "-regonly" may follow "-rec" because they differ at the fourth character. The signs are part of
// the "-i" and "-s" prefixes, so a bare "-i" matches nothing.
constexpr Prefix Prefixes[] = {
    {{"-recx", {"RecordAtStart", "ExitAfterRecording"}}, Option::RecordAndExit},
    {{"-rec", {"RecordAtStart"}}, Option::Record},
    {{"-hw", {"StartX", "StartY", "Width", "Height"}}, Option::WindowArea},
    {{"-hidden", {}}, Option::Hidden},
    {{"-x", {"StartX"}}, Option::X},
    {{"-y", {"StartY"}}, Option::Y},
    {{"-w", {"Width"}}, Option::Width},
    {{"-h", {"Height"}}, Option::Height},
    {{"-f", {"FPS", "FPSPlay"}}, Option::Rate},
    {{"-a", {"AVIFileName"}}, Option::FileName},
    {{"-i+", {"IncFilename"}}, Option::IncOn},
    {{"-i-", {"IncFilename"}}, Option::IncOff},
    {{"-s+", {"RecSound"}}, Option::SoundOn},
    {{"-s-", {"RecSound"}}, Option::SoundOff},
    {{"-k", {"KeyFrames"}}, Option::KeyFrames},
    {{"-nocursor", {"RecordCursor"}}, Option::NoCursor},
    {{"-regonly", {}}, Option::RegisterOnly},
    {{"-t", {"HiddenTabs"}}, Option::HideTab},
};

// A sign and decimal digits, nothing else, and no larger than `limit`: read exactly as typed.
bool isPlainNumber(std::string_view text, int64_t limit) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    // Eighteen decimal digits always fit in 64 bits, so the sum below cannot overflow. Leading
    // zeros count towards the eighteen.
    if (text.empty() || text.size() > 18) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= limit;
}

bool isPlainInteger(std::string_view text) {
    return isPlainNumber(text, std::numeric_limits<int32_t>::max());
}

bool isPlainFraction(std::string_view text) {
    // from_chars does not accept a leading plus, so it is removed first. The test of the first
    // character then turns away "inf" and "nan", which from_chars would take as numbers.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() ||
        !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '.')) {
        return false;
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "25fps" parses as 25 but stops at the "f", so it is not
    // plain. isfinite catches "-inf", which passes the first-character test.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::isfinite(value);
}

std::string fractionText(double value) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros, so 30.0 is shown as "30" and 29.97
    // as "29.97".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The line for an option whose value is not a plain number. `next` is the argument after
// it: a number there was meant as the value ("-w 640") and is not taken.
std::string noteFor(std::string_view arg, std::string_view prefix, std::string_view rest,
                    std::string_view next, const std::string& readAs, const std::string& effect) {
    // For "-w" followed by "640" the line becomes: -w: no number follows ("640" is a separate
    // argument and is ignored; write -w640); read as -w0, so Width is set to 0.
    std::string line(arg);
    if (rest.empty()) {
        line += ": no number follows";
        if (isPlainFraction(next)) {
            line += " (\"" + std::string(next) +
                    "\" is a separate argument and is ignored; write " + std::string(prefix) +
                    std::string(next) + ")";
        }
    } else {
        line += ": \"" + std::string(rest) + "\" is not a plain number";
    }
    // An empty readAs means that no value was taken at all, as with a bare "-t"; the effect then
    // stands alone.
    if (!readAs.empty()) line += "; read as " + std::string(prefix) + readAs + ", so " + effect;
    if (readAs.empty()) line += "; " + effect;
    return line;
}

}  // namespace

std::vector<CommandLineOption> RecordingOptions::optionTable() {
    std::vector<CommandLineOption> table;
    for (const Prefix& prefix : Prefixes) table.push_back(prefix.option);
    return table;
}

// Reads blanks, one optional sign, then digits up to the first other character: " -12ab" gives -12
// and "eight" gives 0.
int64_t RecordingOptions::readHandle(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Below this limit, value * 10 + 9 still fits in 64 bits. Once the limit is reached, further
    // digits are passed over without changing the value, so neither the sum nor the negation can
    // overflow.
    constexpr int64_t Limit = std::numeric_limits<int64_t>::max() / 10 - 1;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        if (value < Limit) value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Reading in 64 bits first makes the clamp possible: "3000000000" becomes 2147483647 instead of
// wrapping to a negative number.
int32_t RecordingOptions::readInteger(std::string_view text) {
    const int64_t value = readHandle(text);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

double RecordingOptions::readFraction(std::string_view text) {
    // from_chars skips neither blanks nor a plus sign, so both are removed beforehand.
    text = skipBlanks(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text without a number, a value out of double's range, and "inf" or "nan" all end as 0.
    // Trailing text is no error here: "29.97fps" gives 29.97.
    if (result.ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

RecordingOptions RecordingOptions::parse(const std::vector<std::string>& args,
                                         const WindowLookup& windowLookup) {
    RecordingOptions options;
    // An index is used because "-a" and the notes look at the argument after the current one.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        Option option = Option::None;
        std::string_view rest;
        for (const Prefix& prefix : Prefixes) {
            if (startsWith(arg, prefix.option.prefix)) {
                option = prefix.kind;
                // Whatever follows the prefix is the value text: "640" for "-w640", empty for
                // "-w".
                rest = arg.substr(prefix.option.prefix.size());
                break;
            }
        }
        // Empty for the last argument, which noteFor treats as no number following.
        const std::string_view next = i + 1 < args.size() ? std::string_view(args[i + 1]) : "";
        // Called after the field is set, so the note quotes the value really stored, clamping
        // included. It cuts rest off the end of arg to get the prefix back, which spares each case
        // from naming it.
        auto noteInteger = [&](std::string_view name, int32_t value) {
            if (isPlainInteger(rest)) return;
            const std::string number = std::to_string(value);
            options.notes.push_back(noteFor(arg, arg.substr(0, arg.size() - rest.size()), rest,
                                            next, number,
                                            std::string(name) + " is set to " + number));
        };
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
                std::optional<WindowArea> rect;
                // Handle 0, which is also what text without digits yields, is never looked up. The
                // second test is needed because calling an empty std::function throws.
                if (handle != 0 && windowLookup) rect = windowLookup(handle);
                // The four fields change together or not at all, so values from an earlier "-x" or
                // "-w" survive a failed lookup.
                if (rect) {
                    options.startX = rect->x;
                    options.startY = rect->y;
                    options.width = rect->width;
                    options.height = rect->height;
                }
                // Window ids are 32-bit numbers without a sign.
                if (!isPlainNumber(rest, std::numeric_limits<uint32_t>::max())) {
                    options.notes.push_back(
                        noteFor(arg, "-hw", rest, next, std::to_string(handle),
                                rect ? "StartX, StartY, Width and Height are set to its area"
                                     : "no setting is changed"));
                }
                break;
            }
            case Option::Hidden:
                options.startHidden = true;
                break;
            case Option::X:
                options.startX = readInteger(rest);
                noteInteger("StartX", *options.startX);
                break;
            case Option::Y:
                options.startY = readInteger(rest);
                noteInteger("StartY", *options.startY);
                break;
            case Option::Width:
                options.width = readInteger(rest);
                noteInteger("Width", *options.width);
                break;
            case Option::Height:
                options.height = readInteger(rest);
                noteInteger("Height", *options.height);
                break;
            case Option::Rate:
                // Only one field is stored for both rates; 0 is stored when no number can be read.
                options.fps = readFraction(rest);
                if (!isPlainFraction(rest)) {
                    const std::string rate = fractionText(*options.fps);
                    options.notes.push_back(
                        noteFor(arg, "-f", rest, next, rate, "FPS and FPSPlay are set to " + rate));
                }
                break;
            // The name is the whole next argument; text attached to "-a" is not used. As the last
            // argument, "-a" leaves the field unset.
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
                noteInteger("KeyFrames", *options.keyFrames);
                break;
            case Option::NoCursor:
                options.recordCursor = false;
                break;
            case Option::RegisterOnly:
                options.registerOnly = true;
                break;
            case Option::HideTab: {
                // Keeps a bare "-t" from hiding tab 0, since the reader returns 0 for empty text.
                // Text such as "-tx" does count as given: it reads as 0, hides tab 0 and leaves a
                // note.
                const bool given = !rest.empty();
                const int32_t tab = given ? readInteger(rest) : 0;
                // The range is checked before the index is used. A plain number outside it changes
                // nothing and adds no note.
                const bool known = given && tab >= 0 && tab < static_cast<int32_t>(HiddenTabCount);
                if (known) options.hideTabs[static_cast<size_t>(tab)] = true;
                if (!isPlainInteger(rest)) {
                    const std::string number = std::to_string(tab);
                    options.notes.push_back(noteFor(
                        arg, "-t", rest, next, given ? number : "",
                        known ? "HiddenTabs[" + number + "] is set to 1 (tab " + number + " hidden)"
                              : "no setting is changed"));
                }
                break;
            }
        }
    }
    return options;
}

}  // namespace zentrel
