#include "app/CommandLineHelp.h"

#include "app/ProgramVersion.h"

namespace zentrel {

CommandLineHelp::Request CommandLineHelp::requestOf(std::string_view firstArgument) {
    if (firstArgument == "--help" || firstArgument == "-?") return Request::Help;
    if (firstArgument == "--version") return Request::Version;
    return Request::None;
}

std::string CommandLineHelp::versionText() {
    return std::string("Zenli2 ") + program_version::Text + "\n";
}

std::string CommandLineHelp::helpText(const std::string& optionsFile) {
    std::string text;
    text +=
        "Usage: Zenli2 [COMMAND] | [OPTION...]\n"
        "\n"
        "Commands for the running Zenli2 (first argument only; exit code 1 when none runs):\n"
        "  -start          start recording, or resume a paused recording\n"
        "  -stop           stop the recording and write the file\n"
        "  -pause          pause the recording (when idle: start a paused recording)\n"
        "  -resume         resume a paused recording\n"
        "  -hide           hide the window\n"
        "  -show           show the window\n"
        "  -minimize       minimise the window\n"
        "  -restore        restore the window\n"
        "  -exit           end the program; a running recording is stopped and written\n"
        "\n"
        "Commands that run on their own and end (first argument only):\n"
        "  -pick           choose the recorded area on the screen: two corners\n"
        "  -pickwindow     choose the recorded area on the screen: a window\n"
        "  -dumpopts       write the settings to the options file\n"
        "  -readopts       read the settings from the options file into the registry\n"
        "  -initfrom FILE  run with the settings of FILE and write them back to it at the end\n"
        "  -repair FILE    finish a recording that was cut off (killed, power loss)\n"
        "  -install [DIR]  install the program\n"
        "  -uninstall      remove the program\n"
        "  -regonly        register the automation server and end\n"
        "  --help, -?      show this help\n"
        "  --version       show the version\n"
        "\n"
        "Recording options (anywhere on the line; a number follows its option directly):\n"
        "  -rec            start recording at once\n"
        "  -recx           start recording at once and end the program when it stops\n"
        "  -xN             left edge of the recorded area (StartX)\n"
        "  -yN             top edge of the recorded area (StartY)\n"
        "  -wN             width of the recorded area (Width)\n"
        "  -hN             height of the recorded area (Height)\n"
        "  -hwID           record the area of the window with X window id ID\n"
        "  -fRATE          frames per second, also the playback rate (FPS, FPSPlay), e.g. -f7.5\n"
        "  -a FILE         record into FILE (AVIFileName)\n"
        "  -i+             number the file names: FILE0001.avi, FILE0002.avi, ...\n"
        "  -i-             record into exactly the file name given\n"
        "  -s+             record sound from the default sound input\n"
        "  -s-             record no sound\n"
        "  -kN             a key frame every N frames (KeyFrames)\n"
        "  -nocursor       leave the mouse cursor out of the frames\n"
        "  -tN             hide option tab N (0 to 9)\n"
        "  -hidden         start with the window hidden\n"
        "\n"
        "Recording options are saved as settings: they stay in effect for later runs until\n"
        "changed again. An option is known by its beginning, so -height is -h followed by\n"
        "\"eight\" and sets Height to 0; every value that is not a plain number is reported.\n";
    text += "Options file: " + optionsFile + "\n";
    return text;
}

}  // namespace zentrel
