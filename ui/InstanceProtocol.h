#pragma once

#include <cstdint>
#include <string>

namespace zentrel {

// How two instances talk over the X server. The running instance's main window carries one
// property per button with the button's caption, rewritten whenever the caption changes, so a
// second process can read the dialog's state without asking it. Commands arrive as 32-bit
// client messages sent to that window.
namespace instance_protocol {

// Title prefix that identifies the main window among the top-level windows.
inline constexpr const char* TitlePrefix = "Zentrel";
inline constexpr size_t TitleCompareLength = 255;

// Marks the main dialog's window, so that another window of the program whose title happens to
// begin the same way (a message box, say) is not taken for it.
inline constexpr const char* MainWindowMarker = "_ZENTREL_MAIN_DIALOG";

// UTF8_STRING property with the caption of button `id`.
inline std::string captionProperty(int32_t controlId) {
    return "_ZENTREL_CAPTION_" + std::to_string(controlId);
}

// CARDINAL: the recording state, 0 idle, 1 recording, 2 paused; rewritten with the captions.
inline constexpr const char* RecordStateProperty = "_ZENTREL_RECORD_STATE";

// CARDINAL: how many recordings' files the instance has closed, 0 from the start and one more
// at each stop as soon as the file is complete, before the window shows the result. A second
// process that stops a recording waits for it to go up, so that the file is complete when
// that process ends.
inline constexpr const char* FilesClosedProperty = "_ZENTREL_FILES_CLOSED";

// CARDINAL[2]: when the instance started, in milliseconds since 1970 (high word, low word), so
// that a second process can tell the newest of several instances.
inline constexpr const char* StartedProperty = "_ZENTREL_STARTED";

// Client message: data32[0] control or command id, [1] notification code, [2] control window.
inline constexpr const char* CommandMessage = "_ZENTREL_WM_COMMAND";

// Client message: data32[0] a ShowCommand.
inline constexpr const char* ShowWindowMessage = "_ZENTREL_SHOW_WINDOW";

// A registered message travels as a client message whose type is the atom of its name, with
// data32[0] = wParam and data32[1] = lParam, so that any program can post one.

}  // namespace instance_protocol
}  // namespace zentrel
