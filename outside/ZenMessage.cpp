#include "outside/ZenMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace zentrel {

namespace {

// A box shows at most this many characters. Texts that quote what the program was given (a
// file name a script set, a megabyte long) would otherwise make a box far larger than the
// screen, and laying it out keeps the program from answering for many seconds.
constexpr qsizetype MaxShownCharacters = 2000;

// The text with its middle left out when it is too long for a box; both ends stay, the start
// with what happened and the end with the name's last part.
QString shownText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    if (shown.size() <= MaxShownCharacters) return shown;
    qsizetype head = MaxShownCharacters / 2;
    qsizetype tail = shown.size() - MaxShownCharacters / 2;
    // Never between the two halves of a character outside the basic plane.
    if (shown.at(head - 1).isHighSurrogate()) --head;
    if (shown.at(tail).isLowSurrogate()) ++tail;
    return shown.left(head) + QChar(0x2026) + shown.mid(tail);
}

}  // namespace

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
    // Texts quote names from outside (a file name a script set); one that looks like markup is
    // shown as it is, not rendered.
    box.setTextFormat(Qt::PlainText);
    box.setText(shownText(text));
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
