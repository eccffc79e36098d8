#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

class QPlainTextEdit;

namespace zentrel::notes {

class ScreenNote;
class ScreenNotes;
class NotesMenu;

// What a fresh note window takes from its dialog template: its size, its text when the note
// has none, and its font when the note's font has no height.
struct NoteTemplate {
    QSize size{200, 50};
    QString text;
    QFont font;
};

// The window of one shown note: frameless, above ordinary windows while Topmost, painting its
// background, frame and word-wrapped expanded text. Dragging anywhere moves it, its 8-pixel
// corners and 4-pixel edges size it, a double click edits the text in place and a right click
// opens the notes menu. UI thread.
class CNoteDlg : public QWidget {
    Q_OBJECT
public:
    CNoteDlg(ScreenNotes& notes, ScreenNote& note, NotesMenu& menu, const NoteTemplate& look);
    ~CNoteDlg() override;

    // The note goes away before the window: nothing is reported to it afterwards.
    void detach();
    ScreenNote* note() const { return m_note; }

    void setDisplayedText(const QString& text);
    QString displayedText() const { return m_displayed; }
    void setEditorText(const QString& text);
    bool editing() const;
    void restartTimer();
    void stopTimer();
    void applyFont();
    void applyTopmost();
    // Moves and sizes the window. Until the X server has it there (the window manager
    // carries the move out when it gets to it), that is where the window counts as standing.
    void placeAt(const QRect& geometry);
    // Where the window stands on the screen: as the X server has it when there is one.
    QRect screenGeometry() const;

    // Which edges the point (window coordinates) sizes; none means the note is moved.
    static Qt::Edges hitTest(const QSize& size, const QPoint& point);
    // Where the text goes for a window of that size and frame width.
    static QRect textRect(const QSize& size, int frameWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    QRect draggedGeometry(const QPoint& delta) const;
    void startEditing();
    void finishEditing();
    void openMenu(const QPoint& globalPos);

    ScreenNotes& m_notes;
    ScreenNote* m_note;
    NotesMenu& m_menu;
    QFont m_font;
    QString m_displayed;
    QPlainTextEdit* m_editor = nullptr;
    QTimer m_timer;
    // Moving or sizing by hand, where the window manager does not do it.
    Qt::Edges m_dragEdges;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_dragStart;
    QRect m_dragGeometry;
    // Where placeAt last put the window while the X server does not show it there yet.
    mutable std::optional<QRect> m_placing;
};

}  // namespace zentrel::notes
