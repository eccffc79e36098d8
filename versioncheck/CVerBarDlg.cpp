/*
 * Turns a template form into a bar whose two labels act as links. The constructor only stores its
 * arguments; Create finds the controls by number, fills in the newest version and connects them,
 * so it has to succeed before the bar is of use. Clicks on the labels arrive through the event
 * filter and end in openLink, while the dismiss button just runs the callback and does not hide
 * the bar itself.
 */
#include "versioncheck/CVerBarDlg.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "outside/ResourceFormat.h"
#include "outside/ZenRes.h"
#include "versioncheck/VersionAddress.h"

namespace zentrel::versioncheck {

CVerBarDlg::CVerBarDlg(DialogResources& resources, const VersionState& state, LinkOpener opener,
                       std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      m_resources(resources),
      m_state(state),
      m_opener(std::move(opener)),
      m_onDismiss(std::move(onDismiss)) {}

bool CVerBarDlg::Create() {
    QWidget* form = m_resources.loadDialog(TemplateId, this);
    if (!form) return false;
    m_versionText = form->findChild<QLabel*>(QString::number(VersionTextId));
    m_linkText = form->findChild<QLabel*>(QString::number(LinkTextId));
    auto* dismiss = form->findChild<QPushButton*>(QString::number(DismissButtonId));
    // A template lacking one of the three controls is refused, and the form is deleted at once
    // instead of staying behind as a child.
    if (!m_versionText || !m_linkText || !dismiss) {
        delete form;
        return false;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    resize(form->size());

    // The label's template text is the format, so it is read before being replaced. For version
    // 2.5 build 31 it receives 2, 5 and 31 in that order.
    const std::string format = m_versionText->text().toStdString();
    m_versionText->setTextFormat(Qt::PlainText);
    m_versionText->setText(QString::fromStdString(
        formatResource(format, {int64_t{m_state.newest.major}, int64_t{m_state.newest.minor},
                                int64_t{m_state.newest.build}})));
    m_linkText->setTextFormat(Qt::PlainText);
    // Looks like a link without being rich text.
    QFont underlined = m_linkText->font();
    underlined.setUnderline(true);
    m_linkText->setFont(underlined);
    QPalette palette = m_linkText->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    m_linkText->setPalette(palette);
    const QCursor linkCursor = ZenRes::cursor(LinkCursorId);
    for (QLabel* label : {m_versionText, m_linkText}) {
        label->setCursor(linkCursor);
        label->installEventFilter(this);
    }
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (m_onDismiss) m_onDismiss();
    });
    return true;
}

bool CVerBarDlg::eventFilter(QObject* watched, QEvent* event) {
    // Acts on the release of the left button and consumes it; other events take the normal path.
    if ((watched == m_versionText || watched == m_linkText) &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        openLink();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CVerBarDlg::openLink() {
    // The address is chosen at the click, from the state as it then stands.
    openLinkIfSafe(m_opener,
                   VersionAddress::barLink(m_state.newVersionLink, m_state.homePageAddress));
}

}  // namespace zentrel::versioncheck
