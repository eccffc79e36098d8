#pragma once

#include <functional>
#include <string>

class QMessageBox;
class QWidget;

namespace zentrel {

enum class MessageButtons { Ok = 1, YesNo, OkCancel };
enum class MessageIcon { None = 1, Information, Question, Warning, Error };
enum class MessageAnswer { Ok = 1, Cancel, Yes, No };

// The program's one way of telling the user something: a message box on the
// display, or, when the program runs without one, a line on standard error.
// Without a display a question gets its safe answer (No, Cancel), so an
// unattended run never agrees to something nobody saw.
// `owner`, when given, is the window the box belongs to (it stays above it);
// `opened` sees the box before it runs, so its caller can close it from a
// nested loop (the box lives until show returns).
// UI thread.
class ZenMessage {
public:
    static MessageAnswer show(const std::string& text, const std::string& caption = {},
                              MessageButtons buttons = MessageButtons::Ok,
                              MessageIcon icon = MessageIcon::None, QWidget* owner = nullptr,
                              const std::function<void(QMessageBox&)>& opened = {});
    // A line for the terminal only, for what became of something typed there (an option's
    // value, a command-line switch): no box, so an unattended run never waits on it.
    static void note(const std::string& text);
    // True when message boxes can be shown (a widget application on a display).
    static bool canShowWindows();
};

}  // namespace zentrel
