#pragma once

#include <string>

namespace zentrel {

enum class MessageButtons { Ok = 1, YesNo, OkCancel };
enum class MessageIcon { None = 1, Information, Question, Warning, Error };
enum class MessageAnswer { Ok = 1, Cancel, Yes, No };

// The program's one way of telling the user something: a message box on the
// display, or, when the program runs without one, a line on standard error.
// Without a display a question gets its safe answer (No, Cancel), so an
// unattended run never agrees to something nobody saw.
// UI thread.
class ZenMessage {
public:
    static MessageAnswer show(const std::string& text, const std::string& caption = {},
                              MessageButtons buttons = MessageButtons::Ok,
                              MessageIcon icon = MessageIcon::None);
    // True when message boxes can be shown (a widget application on a display).
    static bool canShowWindows();
};

}  // namespace zentrel
