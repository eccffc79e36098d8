#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace zentrel {

// One argument of a resource format string.
using FormatArg = std::variant<int64_t, std::string>;

// printf-style formatting of a format string from the resource library with
// typed arguments. Supports %d %i %u %x %X %c %s %% with flags (-+ 0#),
// width and precision. A conversion whose argument is missing or of the other
// kind is copied as it stands instead of being applied, so a faulty resource
// text can garble a message but never read memory it does not own.
// Any thread.
std::string formatResource(std::string_view format, std::span<const FormatArg> args);
inline std::string formatResource(std::string_view format, std::initializer_list<FormatArg> args) {
    return formatResource(format, std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace zentrel
