/*
 * Runs the version dialog over a state it shares by reference with its owner. Create binds the
 * template's controls and shows the running version; a check then fetches the version file, passes
 * it to CheckForNewVersion and displays what the state holds afterwards. Create must have returned
 * true before the commands are used, since they take the controls it found without testing them.
 * The fetch, the clock, the link opener and the messages come in through Services, and the code
 * copes with each of them being absent.
 */
#include "versioncheck/CVersionCheckDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "outside/ResourceFormat.h"
#include "versioncheck/VersionAddress.h"
#include "versioncheck/VersionCheck.h"

namespace zentrel::versioncheck {

namespace {

QString formatted(const QString& format, std::initializer_list<FormatArg> args) {
    return QString::fromStdString(formatResource(format.toStdString(), args));
}

}  // namespace

CVersionCheckDlg::CVersionCheckDlg(DialogResources& resources, VersionState& state,
                                   ProfileValues& profile, QString programName, Services services,
                                   QWidget* parent)
    : QDialog(parent),
      m_resources(resources),
      m_state(state),
      m_profile(profile),
      m_programName(std::move(programName)),
      m_services(std::move(services)) {}

QWidget* CVersionCheckDlg::control(int id) const {
    // Controls carry their number as object name, so IntervalId is looked up as "27319". The
    // result is null before the form is loaded and for a number the template lacks.
    return m_form ? m_form->findChild<QWidget*>(QString::number(id)) : nullptr;
}

bool CVersionCheckDlg::Create() {
    m_form = m_resources.loadDialog(TemplateId, this);
    if (!m_form) return false;
    auto* running = qobject_cast<QLabel*>(control(RunningVersionId));
    auto* nameText = qobject_cast<QLabel*>(control(ProgramNameTextId));
    m_newestText = qobject_cast<QLabel*>(control(NewestVersionId));
    m_messageText = qobject_cast<QPlainTextEdit*>(control(MessageTextId));
    m_linkButton = qobject_cast<QPushButton*>(control(LinkButtonId));
    m_interval = qobject_cast<QLineEdit*>(control(IntervalId));
    auto* checkNow = qobject_cast<QPushButton*>(control(CheckNowId));
    // A control that is missing or of the wrong class comes out of the cast as null. Resetting
    // m_form after the delete keeps control() from searching a dead form.
    if (!running || !nameText || !m_newestText || !m_messageText || !m_linkButton || !m_interval ||
        !checkNow) {
        delete m_form;
        m_form = nullptr;
        return false;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_form);
    resize(m_form->size());

    const std::string name = m_programName.toStdString();
    // The title and label texts in the template are formats that get overwritten by their own
    // results, so this works once per loaded form.
    setWindowTitle(formatted(m_form->windowTitle(), {name}));
    nameText->setTextFormat(Qt::PlainText);
    nameText->setText(formatted(nameText->text(), {name}));
    QString version =
        formatted(running->text(), {int64_t{m_state.running.major}, int64_t{m_state.running.minor},
                                    int64_t{m_state.running.build}});
    // Zero means no beta: the text stays as it is, while 3 appends " Beta Test 3".
    if (m_state.runningBeta != 0) {
        version += formatted(" Beta Test %d", {int64_t{m_state.runningBeta}});
    }
    running->setTextFormat(Qt::PlainText);
    running->setText(version);

    // A negative interval takes the setting out of the dialog, and OnOK then skips the field as
    // well.
    if (m_state.checkDays < 0) {
        for (int id : {IntervalId, IntervalLabelId, IntervalUnitId}) {
            if (QWidget* widget = control(id)) widget->hide();
        }
    } else {
        m_interval->setText(QString::number(m_state.checkDays));
    }
    // Kept apart because each check overwrites the label; a second check would otherwise find a
    // finished text without placeholders.
    m_newestFormat = m_newestText->text();
    m_newestText->setTextFormat(Qt::PlainText);
    m_newestText->hide();
    m_messageText->setReadOnly(true);
    m_messageText->clear();
    m_linkButton->setEnabled(false);

    connect(checkNow, &QPushButton::clicked, this, &CVersionCheckDlg::OnCheckNow);
    connect(m_linkButton, &QPushButton::clicked, this, &CVersionCheckDlg::OnLink);
    // Unlike the controls above, the buttons numbered 1 and 2 may be missing from the template.
    if (auto* ok = qobject_cast<QPushButton*>(control(1))) {
        connect(ok, &QPushButton::clicked, this, &CVersionCheckDlg::accept);
    }
    if (auto* cancel = qobject_cast<QPushButton*>(control(2))) {
        connect(cancel, &QPushButton::clicked, this, &CVersionCheckDlg::reject);
    }
    return true;
}

void CVersionCheckDlg::OnCheckNow() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Without a fetch service the default outcome is used, whose kind is NotFetched.
    const FetchOutcome outcome = m_services.fetch ? m_services.fetch() : FetchOutcome{};
    const int64_t now = m_services.nowSec ? m_services.nowSec() : 0;
    const bool checked = CheckForNewVersion(m_state, m_profile, outcome, now);
    // Restored before any message is shown, so the user does not meet a message box under the wait
    // cursor.
    QGuiApplication::restoreOverrideCursor();
    // A failed check leaves the texts and the link button as the previous one left them.
    if (!checked) {
        tell(m_resources.string(CheckFailedStringId));
        return;
    }
    m_newestText->setText(
        formatted(m_newestFormat, {m_programName.toStdString(), int64_t{m_state.newest.major},
                                   int64_t{m_state.newest.minor}, int64_t{m_state.newest.build}}));
    m_newestText->show();
    // setPlainText: whatever markup the file holds is shown as the characters it is.
    m_messageText->setPlainText(QString::fromStdString(
        m_state.newerAvailable() ? m_state.newVersionMessage : m_state.message));
    m_linkButton->setEnabled(true);
}

void CVersionCheckDlg::OnLink() {
    openLinkIfSafe(m_services.openLink,
                   VersionAddress::dialogLink(m_state.newerAvailable(), m_state.newVersionLink,
                                              m_state.messageLink, m_state.homePageAddress));
    // Goes through OnOK like the OK button, so an invalid interval keeps the dialog open even
    // after the link was handled.
    accept();
}

bool CVersionCheckDlg::OnOK() {
    if (m_state.checkDays < 0) return true;
    bool whole = false;
    // The conversion fails for an empty field, for "3.5" and for a number too large for int;
    // blanks around the digits are trimmed first. Zero is accepted and turns off the background
    // checks, as CheckSchedule::onDeactivation starts none for it.
    const int days = m_interval->text().trimmed().toInt(&whole);
    if (!whole || days < 0 || days > VersionState::MaxCheckDays) {
        tell(QStringLiteral("Please enter a whole number from 0 to %1.")
                 .arg(VersionState::MaxCheckDays));
        m_interval->setFocus();
        m_interval->selectAll();
        return false;
    }
    // An unchanged interval causes no write to the profile. The range check above has excluded
    // negatives, so the cast to unsigned keeps the value.
    if (days != m_state.checkDays) {
        m_state.checkDays = days;
        m_profile.writeInt(VersionState::Section, "VerCheckDays", static_cast<uint32_t>(days));
    }
    return true;
}

// Overriding the slot puts the validation in the way of everything that accepts the dialog, not
// just the OK button.
void CVersionCheckDlg::accept() {
    if (OnOK()) QDialog::accept();
}

void CVersionCheckDlg::tell(const QString& text) {
    if (m_services.tell) {
        m_services.tell(text);
        return;
    }
    QMessageBox::information(this, windowTitle(), text, QMessageBox::Ok);
}

}  // namespace zentrel::versioncheck
