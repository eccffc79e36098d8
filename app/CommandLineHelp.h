#pragma once

#include <string>
#include <string_view>

namespace zentrel {

// What "--help", "-?" and "--version" print. They are recognised as the first argument
// only, like the other commands of the first argument; no option prefix begins them, so
// they never change a setting. Any thread.
class CommandLineHelp {
public:
    enum class Request { None = 0, Help, Version };

    static Request requestOf(std::string_view firstArgument);

    // Every command and option, one line each. optionsFile: where -dumpopts and -readopts
    // keep the settings.
    static std::string helpText(const std::string& optionsFile);
    // "Zenli2 " and the program's version.
    static std::string versionText();
};

}  // namespace zentrel
