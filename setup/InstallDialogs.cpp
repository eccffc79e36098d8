/*
 * Asks the three questions of an interactive installation and turns the answers into plain values.
 * Two of the questions load a dialog template into a TemplateDialog, fetch its controls by number
 * and answer no, or nothing, when a needed control is absent; the version question is a simple
 * message box. Each dialog connects OK itself, so OK can be held back until the agreement is
 * accepted or the folder has passed its checks. Everything runs modally inside the call, which is
 * why the handlers may refer to local variables.
 */
#include "setup/InstallDialogs.h"

#include <unistd.h>

#include <QDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/ProgramVersion.h"
#include "outside/ResourceIds.h"
#include "outside/ZenMessage.h"
#include "outside/ZenRes.h"

namespace zentrel::setup {

namespace fs = std::filesystem;

namespace {

// A template of the resource library inside a dialog of its own, with OK and Cancel wired.
struct TemplateDialog {
    QDialog dialog;
    QWidget* form = nullptr;
    QPushButton* ok = nullptr;

    // When the template cannot be loaded, form and ok stay null; callers test ok before they show
    // the dialog.
    explicit TemplateDialog(int id) {
        auto loaded = ZenRes::loadDialog(id, &dialog);
        if (!loaded) return;
        // The dialog is the form's parent and deletes it, so the loaded pointer gives up its
        // ownership here.
        form = loaded.release();
        dialog.setWindowTitle(form->windowTitle());
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(form);
        ok = ZenRes::control<QPushButton>(form, 1);
        if (auto* cancel = ZenRes::control<QPushButton>(form, 2)) {
            QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        }
        // OK is only made the default button: accepting is left to each caller, which connects its
        // own handler.
        if (ok) ok->setDefault(true);
    }
    template <typename T>
    T* control(int id) {
        return ZenRes::control<T>(form, id);
    }
};

bool writableFolder(const std::string& folder) {
    // mkstemp replaces the X's in this buffer with the name it chose, so the unlink below removes
    // exactly the file made here. Really creating a file also finds read-only mounts, which
    // permission bits alone would not show.
    std::string pattern = folder + "/MVXXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(pattern.c_str());
    return true;
}

}  // namespace

// Only a clear Yes counts; any other answer of the message box stops the installation.
bool InstallDialogs::askVersion(bool otherVersion) {
    const int id = otherVersion ? StringId::InstallOverOtherVersion : StringId::InstallSameVersion;
    const std::string text =
        ZenRes::formatString(id, {int64_t{program_version::Major}, int64_t{program_version::Minor},
                                  int64_t{program_version::Patch}, std::string()});
    return ZenMessage::show(text, ZenRes::string(StringId::SetupCaption), MessageButtons::YesNo,
                            MessageIcon::Question) == MessageAnswer::Yes;
}

bool InstallDialogs::askAgreement(const std::string& agreementFile) {
    if (!ZenMessage::canShowWindows()) return false;
    TemplateDialog setup(DialogId::AgreementDialog);
    auto* text = setup.control<QPlainTextEdit>(1036);
    auto* refuse = setup.control<QRadioButton>(1116);
    auto* agree = setup.control<QRadioButton>(1117);
    if (!setup.ok || !text || !refuse || !agree) return false;
    std::ifstream in(agreementFile, std::ios::binary);
    const std::string agreement((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    text->setPlainText(
        QString::fromUtf8(agreement.data(), static_cast<qsizetype>(agreement.size())));
    text->moveCursor(QTextCursor::Start);
    // Refusal is preselected before the handlers are connected, so no signal sets the button's
    // first state and OK has to be disabled by hand.
    refuse->setChecked(true);
    setup.ok->setEnabled(false);
    // Switching the choice toggles both buttons. The two handlers reach the same state in either
    // order: with agree on and refuse off, both enable OK.
    QObject::connect(refuse, &QRadioButton::toggled, setup.ok,
                     [ok = setup.ok](bool on) { ok->setEnabled(!on); });
    QObject::connect(agree, &QRadioButton::toggled, setup.ok,
                     [ok = setup.ok](bool on) { ok->setEnabled(on); });
    QObject::connect(setup.ok, &QPushButton::clicked, &setup.dialog, &QDialog::accept);
    refuse->setFocus();
    return setup.dialog.exec() == QDialog::Accepted && agree->isChecked();
}

std::optional<InstallDialogs::FolderChoice> InstallDialogs::askFolder(
    const std::string& defaultFolder, const std::string& product,
    const std::function<bool(Audience)>& allowed) {
    if (!ZenMessage::canShowWindows()) return std::nullopt;
    TemplateDialog setup(DialogId::InstallFolderDialog);
    auto* edit = setup.control<QLineEdit>(1088);
    auto* user = setup.control<QRadioButton>(1116);
    auto* all = setup.control<QRadioButton>(1117);
    if (!setup.ok || !edit || !user || !all) return std::nullopt;
    edit->setText(QString::fromStdString(defaultFolder));
    user->setChecked(true);
    if (auto* browse = setup.control<QPushButton>(1089)) {
        QObject::connect(browse, &QPushButton::clicked, &setup.dialog, [&] {
            const QString chosen =
                QFileDialog::getExistingDirectory(&setup.dialog, {}, edit->text());
            if (!chosen.isEmpty()) edit->setText(chosen);
        });
    }
    FolderChoice choice;
    // Each failed check shows its message and returns without accepting, so the dialog stays open
    // with the text as typed. The audience is checked first, before a folder could be made for a
    // choice that is then refused.
    QObject::connect(setup.ok, &QPushButton::clicked, &setup.dialog, [&] {
        const std::string folder = edit->text().trimmed().toStdString();
        const Audience audience = all->isChecked() ? Audience::AllUsers : Audience::CurrentUser;
        if (!allowed(audience)) {
            ZenMessage::show(ZenRes::string(StringId::AllUsersNeedsRoot), product,
                             MessageButtons::Ok, MessageIcon::Error, &setup.dialog);
            return;
        }
        // The limit counts UTF-8 bytes, not characters: 130 letters of two bytes each reach 260
        // and still pass.
        if (folder.empty() || folder.size() > MaxFolderLength) {
            ZenMessage::show(ZenRes::formatString(StringId::FolderNameTooLong,
                                                  {folder, int64_t{MaxFolderLength}}),
                             product, MessageButtons::Ok, MessageIcon::Error, &setup.dialog);
            return;
        }
        std::error_code ec;
        // create_directory returns false for a folder that already exists, hence the test before
        // it. It makes one level only: for /opt/a/b, /opt/a must exist.
        if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec)) {
            ZenMessage::show(ZenRes::formatString(StringId::FolderNotCreated, {folder}), product,
                             MessageButtons::Ok, MessageIcon::Error, &setup.dialog);
            return;
        }
        if (!writableFolder(folder)) {
            ZenMessage::show(ZenRes::formatString(StringId::FolderNotWritable, {folder}), product,
                             MessageButtons::Ok, MessageIcon::Error, &setup.dialog);
            return;
        }
        // Set only after all the checks, so an accepted dialog always carries a usable choice.
        choice = {folder, audience};
        setup.dialog.accept();
    });
    edit->setFocus();
    if (auto* screen = setup.dialog.screen()) {
        // The size must be final before centring: on a 1920x1080 screen at the origin, a 400x200
        // dialog goes to 959-199, 539-99, that is 760, 440.
        setup.dialog.adjustSize();
        setup.dialog.move(screen->geometry().center() - setup.dialog.rect().center());
    }
    if (setup.dialog.exec() != QDialog::Accepted) return std::nullopt;
    return choice;
}

}  // namespace zentrel::setup
