/*
 * Gives the note model real windows: createWindow makes a CNoteDlg for a note and wraps it in an
 * adapter that passes the model's calls on to the widget. The adapter converts rectangles and line
 * ends on the way. The look comes from loadTemplate and is handed to each widget made.
 */
#include "notes/QtNoteWindows.h"

#include <QApplication>
#include <QLabel>

#include "notes/ScreenNote.h"
#include "outside/ResourceIds.h"
#include "outside/ZenRes.h"

namespace zentrel::notes {

namespace {

QString shownText(const std::string& stored) {
    QString text = QString::fromStdString(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// The model owns this adapter, and the adapter disposes of the widget. Apart from the destructor,
// the methods need the widget to be alive.
class WidgetWindow : public NoteWindow {
public:
    explicit WidgetWindow(CNoteDlg* widget) : m_widget(widget) {}
    ~WidgetWindow() override {
        if (!m_widget) return;
        m_widget->detach();
        m_widget->hide();
        // Deleted later, not at once: the note may be going because of a command from the widget's
        // own menu, with one of its event handlers still running.
        m_widget->deleteLater();
    }

    NoteRect windowRect() const override {
        const QRect g = m_widget->screenGeometry();
        // Right and bottom lie one past the last pixel: x 10 and width 100 give 110, where
        // QRect::right() would say 109.
        return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    }
    void moveWindow(const NoteRect& r) override {
        // An empty or inverted rectangle still gives a window of one pixel.
        m_widget->placeAt(QRect(r.left, r.top, std::max(1, r.width()), std::max(1, r.height())));
    }
    void showWindow() override { m_widget->show(); }
    bool isEnabled() const override { return m_widget->isEnabled(); }
    void setDisplayedText(const std::string& text, bool restartTimer) override {
        m_widget->setDisplayedText(shownText(text));
        if (restartTimer) m_widget->restartTimer();
    }
    void setEditorText(const std::string& text) override {
        m_widget->setEditorText(shownText(text));
    }
    void restartTimer() override { m_widget->restartTimer(); }
    void stopTimer() override { m_widget->stopTimer(); }
    void fontChanged() override { m_widget->applyFont(); }
    void appearanceChanged() override { m_widget->update(); }
    void topmostChanged() override { m_widget->applyTopmost(); }
    // winId makes the native window if there is none yet. X11 window ids fit in 32 bits.
    uint32_t handle() const override { return static_cast<uint32_t>(m_widget->winId()); }

private:
    QPointer<CNoteDlg> m_widget;
};

}  // namespace

QtNoteWindows::QtNoteWindows(ScreenNotes& notes, NotesMenu& menu, NoteTemplate look)
    : m_notes(notes), m_menu(menu), m_look(std::move(look)) {}

std::unique_ptr<NoteWindow> QtNoteWindows::createWindow(ScreenNote& note) {
    return std::make_unique<WidgetWindow>(new CNoteDlg(m_notes, note, m_menu, m_look));
}

// Without the dialog resource the application's font and the template's own defaults remain. The
// form is only read and goes at the end, so what is needed is copied out.
NoteTemplate QtNoteWindows::loadTemplate() {
    NoteTemplate look;
    look.font = QApplication::font();
    const std::unique_ptr<QWidget> form = ZenRes::loadDialog(DialogId::NoteWindow);
    if (!form) return look;
    look.size = form->size();
    look.font = form->font();
    if (auto* label = ZenRes::control<QLabel>(form.get(), 1099)) look.text = label->text();
    return look;
}

}  // namespace zentrel::notes
