#include "outside/ZenMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace zentrel {

bool ZenMessage::canShowWindows() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

MessageAnswer ZenMessage::show(const std::string& text, const std::string& caption,
                               MessageButtons buttons, MessageIcon icon, QWidget* owner,
                               const std::function<void(QMessageBox&)>& opened) {
    if (!canShowWindows()) {
        if (caption.empty()) {
            std::fprintf(stderr, "%s\n", text.c_str());
        } else {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        }
        std::fflush(stderr);
        switch (buttons) {
            case MessageButtons::YesNo:
                return MessageAnswer::No;
            case MessageButtons::OkCancel:
                return MessageAnswer::Cancel;
            case MessageButtons::Ok:
                break;
        }
        return MessageAnswer::Ok;
    }
    QMessageBox box(owner);
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(QString::fromStdString(caption.empty() ? "Zentrel" : caption));
    switch (icon) {
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::None:
            break;
    }
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::No);
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
    }
    if (opened) opened(box);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Cancel:
            return MessageAnswer::Cancel;
        default:
            return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
}

void ZenMessage::note(const std::string& text) {
    std::fprintf(stderr, "Zentrel: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace zentrel
