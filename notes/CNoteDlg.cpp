#include "notes/CNoteDlg.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <cstdlib>

#include "notes/NoteFont.h"
#include "notes/NotesMenu.h"
#include "notes/ScreenNotes.h"

namespace zentrel::notes {

namespace {

QString shownText(const std::string& stored) {
    QString text = QString::fromStdString(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

constexpr int CornerPixels = 8;
constexpr int EdgePixels = 4;

}  // namespace

CNoteDlg::CNoteDlg(ScreenNotes& notes, ScreenNote& note, NotesMenu& menu, const NoteTemplate& look)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint),
      m_notes(notes),
      m_note(&note),
      m_menu(menu) {
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setObjectName(QStringLiteral("154"));
    setMouseTracking(true);
    resize(look.size);
    // A note without a font of its own takes the template's, and keeps it from then on.
    if (note.att.Font.height == 0) note.att.Font = NoteFont::fromQFont(look.font, note.att.Font);
    if (note.att.Text.empty()) note.att.setText(look.text.toStdString());
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("1036"));
    m_editor->hide();
    m_editor->installEventFilter(this);
    m_editor->setPlainText(shownText(note.att.Text));
    m_timer.setSingleShot(false);
    // A coarse timer may fire 5 % early: a note would hide before its time.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_note) m_notes.onNoteTimer(*m_note);
    });
    applyTopmost();
    applyFont();
    relayout();
}

CNoteDlg::~CNoteDlg() = default;

void CNoteDlg::detach() {
    m_note = nullptr;
    m_timer.stop();
}

void CNoteDlg::setDisplayedText(const QString& text) {
    m_displayed = text;
    update();
}

void CNoteDlg::setEditorText(const QString& text) {
    m_editor->setPlainText(text);
}

bool CNoteDlg::editing() const {
    return m_editor->isVisible();
}

void CNoteDlg::restartTimer() {
    m_timer.stop();
    if (m_note && m_note->att.TimeChk != 0 && m_note->att.Timeout > 0) {
        m_timer.start(m_note->att.Timeout);
    }
}

void CNoteDlg::stopTimer() {
    m_timer.stop();
}

void CNoteDlg::applyFont() {
    if (!m_note) return;
    m_font = NoteFont::toQFont(m_note->att.Font, QApplication::font());
    m_editor->setFont(m_font);
    update();
}

void CNoteDlg::applyTopmost() {
    if (!m_note) return;
    const bool on = m_note->att.Topmost != 0;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flags hides the window; it comes back where it was.
    if (wasVisible) show();
}

void CNoteDlg::placeAt(const QRect& geometry) {
    setGeometry(geometry);
    m_placing = geometry;
}

QRect CNoteDlg::screenGeometry() const {
    // Qt's own idea of a top-level's position is what the window manager's configure notices
    // last told it, and they can leave it behind: with openbox reparenting a note, it was seen
    // to stay at (0, 0) for good while the window stood where it had been placed. Moving a
    // note from there (panning, a drag) and storing it must start from where it really is.
    const QRect cached = m_placing.value_or(geometry());
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    const auto window = static_cast<xcb_window_t>(internalWinId());
    if (!c || window == 0 || !isVisible()) return cached;
    xcb_get_geometry_reply_t* shape =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!shape) return cached;
    const xcb_window_t root = shape->root;
    const QSize realSize(shape->width, shape->height);
    std::free(shape);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    if (!at) return cached;
    const QRect real(QPoint(at->dst_x, at->dst_y), realSize);
    std::free(at);
    // A move asked for a moment ago may still be on its way through the window manager: the
    // next pan or drag goes on from there, not from the place before it.
    if (m_placing && real != *m_placing) return *m_placing;
    m_placing.reset();
    return real;
}

Qt::Edges CNoteDlg::hitTest(const QSize& size, const QPoint& p) {
    const int r = size.width();
    const int b = size.height();
    auto in = [&p](int left, int top, int right, int bottom) {
        return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom;
    };
    if (in(r - CornerPixels, b - CornerPixels, r, b)) return Qt::RightEdge | Qt::BottomEdge;
    if (in(r - CornerPixels, 0, r, CornerPixels)) return Qt::RightEdge | Qt::TopEdge;
    if (in(0, 0, CornerPixels, CornerPixels)) return Qt::LeftEdge | Qt::TopEdge;
    if (in(0, b - CornerPixels, CornerPixels, b)) return Qt::LeftEdge | Qt::BottomEdge;
    if (in(0, 0, r, EdgePixels)) return Qt::TopEdge;
    if (in(0, b - EdgePixels, r, b)) return Qt::BottomEdge;
    if (in(0, 0, EdgePixels, b)) return Qt::LeftEdge;
    if (in(r - EdgePixels, 0, r, b)) return Qt::RightEdge;
    return {};
}

QRect CNoteDlg::textRect(const QSize& size, int frameWidth) {
    const int half = frameWidth / 2;
    int left = half;
    int top = half;
    int right = size.width() - half;
    int bottom = size.height() - half;
    // The even widths' pen sits one pixel further out on the right and bottom.
    if (frameWidth % 2 == 0) {
        ++right;
        ++bottom;
    }
    return QRect(QPoint(left + 5, top + 2), QPoint(right - 5 - 1, bottom - 2 - 1));
}

void CNoteDlg::paintEvent(QPaintEvent*) {
    if (!m_note) return;
    const CNoteAtt& att = m_note->att;
    QPainter painter(this);
    const QRect all = rect();
    painter.fillRect(all, NoteFont::colour(att.BackColor));
    // The frame line lies inside the window, its outer edge on the window's edge.
    const int frame = std::min({att.FrameWidth, width() / 2, height() / 2});
    if (frame > 0) {
        const QColor colour = NoteFont::colour(att.FrameColor);
        painter.fillRect(QRect(0, 0, width(), frame), colour);
        painter.fillRect(QRect(0, height() - frame, width(), frame), colour);
        painter.fillRect(QRect(0, 0, frame, height()), colour);
        painter.fillRect(QRect(width() - frame, 0, frame, height()), colour);
    }
    if (editing()) return;
    painter.setFont(m_font);
    painter.setPen(NoteFont::colour(att.FontColor));
    painter.drawText(textRect(size(), std::max(0, att.FrameWidth)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_displayed);
}

void CNoteDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || editing()) return;
    // The note follows the pointer itself. Handing the drag to the window manager at the press
    // loses the second click of a double click to it, and handed over once the pointer moves
    // it is dropped again at once (seen with openbox): moving by hand works everywhere.
    m_pressed = true;
    m_dragging = true;
    m_dragEdges = hitTest(size(), event->position().toPoint());
    m_dragStart = event->globalPosition().toPoint();
    m_dragGeometry = screenGeometry();
}

QRect CNoteDlg::draggedGeometry(const QPoint& delta) const {
    QRect g = m_dragGeometry;
    if (!m_dragEdges) return g.translated(delta);
    if (m_dragEdges & Qt::LeftEdge) g.setLeft(std::min(g.left() + delta.x(), g.right() - 8));
    if (m_dragEdges & Qt::RightEdge) g.setRight(std::max(g.right() + delta.x(), g.left() + 8));
    if (m_dragEdges & Qt::TopEdge) g.setTop(std::min(g.top() + delta.y(), g.bottom() - 9));
    if (m_dragEdges & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + delta.y(), g.top() + 9));
    return g;
}

void CNoteDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) {
        const Qt::Edges edges = hitTest(size(), event->position().toPoint());
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
            shape = Qt::SizeFDiagCursor;
        } else if (edges == (Qt::RightEdge | Qt::TopEdge) ||
                   edges == (Qt::LeftEdge | Qt::BottomEdge)) {
            shape = Qt::SizeBDiagCursor;
        } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
            shape = Qt::SizeHorCursor;
        } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
            shape = Qt::SizeVerCursor;
        }
        setCursor(shape);
        return;
    }
    const QPoint delta = event->globalPosition().toPoint() - m_dragStart;
    placeAt(draggedGeometry(delta));
}

void CNoteDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = false;
        m_dragging = false;
        return;
    }
    if (event->button() == Qt::RightButton && m_note) {
        stopTimer();
        openMenu(event->globalPosition().toPoint());
    }
}

void CNoteDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !editing()) startEditing();
}

void CNoteDlg::resizeEvent(QResizeEvent*) {
    relayout();
}

void CNoteDlg::moveEvent(QMoveEvent*) {
    m_notes.noteChanged();
}

bool CNoteDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor && event->type() == QEvent::FocusOut && m_editor->isVisible()) {
        finishEditing();
    }
    return QWidget::eventFilter(watched, event);
}

void CNoteDlg::relayout() {
    const int inset = (m_note ? std::max(0, m_note->att.FrameWidth) : 1) + 1;
    m_editor->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    update();
    m_notes.noteChanged();
}

void CNoteDlg::startEditing() {
    if (!m_note) return;
    stopTimer();
    m_editor->setPlainText(shownText(m_note->att.Text));
    m_editor->show();
    m_editor->selectAll();
    m_editor->ensureCursorVisible();
    activateWindow();
    m_editor->setFocus(Qt::MouseFocusReason);
    update();
}

void CNoteDlg::finishEditing() {
    m_editor->hide();
    if (!m_note) return;
    QString text = m_editor->toPlainText();
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    m_notes.noteEdited(*m_note, text.toStdString());
    m_displayed = shownText(m_note->att.Text);
    update();
}

void CNoteDlg::openMenu(const QPoint& globalPos) {
    m_menu.popUp(NotesMenu::Place::Note, globalPos, m_note);
}

}  // namespace zentrel::notes
