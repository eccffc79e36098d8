/*
 * Ties the note model to the program: it supplies the callbacks through which the model and the
 * menu reach the user, the clock, the settings and the message queue, and it joins the keyboard
 * hook, the key grabs and the registry to the note list. The callbacks capture this object and
 * look at its members only when called, so they can be handed out while it is still being built.
 * The constructor does not read the registry; loadFromRegistry has to be called for that, while
 * the destructor saves by itself. Keys keeps the modifier state that the model reads back through
 * its modifiers callback.
 */
#include "notes/ProgramNotes.h"

#include <pwd.h>
#include <unistd.h>

#include <QColorDialog>
#include <QDate>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTime>

#include "hotkeys/VirtualKeys.h"
#include "notes/CNoteSetDlg.h"
#include "notes/NoteFont.h"
#include "outside/ResourceIds.h"
#include "outside/ZenRes.h"

namespace zentrel::notes {

namespace {

// The account database comes first, the USER variable only when it has no entry. A null from
// getenv must not reach std::string, so it becomes an empty name.
std::string loggedOnUser() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) {
        return entry->pw_name;
    }
    const char* name = std::getenv("USER");
    return name ? name : "";
}

std::string timeNow() {
    // The locale's long form with its seconds, but without the time zone.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // 't' is Qt's format letter for the time zone: "h:mm:ss AP t" becomes "h:mm:ss AP". The second
    // remove catches one that has no space before it.
    format.remove(QStringLiteral(" t")).remove('t');
    return QLocale::system().toString(QTime::currentTime(), format.trimmed()).toStdString();
}

QString resourceString(int id) {
    return ZenRes::qstring(id);
}

}  // namespace

std::string ProgramNotes::notesKeyPath(const std::string& productKeyName) {
    return "SOFTWARE\\Morvanix\\" + productKeyName + "\\Notes";
}

// Members are made in the order of their declaration, and each may rely on those before it: the
// menu needs the notes, the windows need both. The model gets its window factory only in the body
// because the factory itself needs the model.
ProgramNotes::ProgramNotes(Environment environment)
    : m_env(std::move(environment)),
      m_notes(notesEnvironment()),
      m_menu(m_notes, menuEnvironment()),
      m_windows(m_notes, m_menu, QtNoteWindows::loadTemplate()),
      m_automation(m_notes) {
    m_notes.setWindowFactory(&m_windows);
    // The default settings dialog; setSettingsDialog replaces it.
    m_openSettings = [this](ScreenNote& note) {
        CNoteSetDlg::Environment env{m_resources, {}, {}};
        env.chooseColour = [](uint32_t colour, QWidget* parent) -> std::optional<uint32_t> {
            const QColor chosen = QColorDialog::getColor(NoteFont::colour(colour), parent);
            // Qt returns an invalid colour when the dialog is cancelled.
            if (!chosen.isValid()) return std::nullopt;
            return NoteFont::stored(chosen);
        };
        // Qt's font dialog has no colour of its own: the text colour is asked for after it.
        env.chooseFont = [this](LogFontRecord& font, uint32_t& colour, QWidget* parent) {
            bool chosen = false;
            const QFont picked = QFontDialog::getFont(
                &chosen, NoteFont::toQFont(font, m_windows.look().font), parent);
            if (!chosen) return false;
            font = NoteFont::fromQFont(picked, font);
            const QColor text = QColorDialog::getColor(NoteFont::colour(colour), parent);
            // Cancelling the colour keeps the old one but still returns true, as the font has been
            // changed by then.
            if (text.isValid()) colour = NoteFont::stored(text);
            return true;
        };
        CNoteSetDlg dialog(env, m_notes, note, m_env.owner);
        if (dialog.ok()) dialog.exec();
    };
}

// The order matters: saving needs the notes still in the list. They are deleted here and not left
// to the members' own destruction, which runs in reverse and would take the windows and the menu
// away before the notes.
ProgramNotes::~ProgramNotes() {
    saveToRegistry();
    m_notes.DeleteAllNotes(false);
}

NotesEnvironment ProgramNotes::notesEnvironment() {
    NotesEnvironment env;
    env.placeholders.userName = loggedOnUser;
    env.placeholders.date = [] {
        return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
    };
    env.placeholders.time = timeNow;
    env.placeholders.aviFileName = [this] { return m_env.settings.AVIFileName; };
    env.notesChanged = [this](bool reevaluate) {
        m_env.queue.post(
            WindowMessage{WindowId::MainDialog, msg::WM_NOTES_CHANGED, reevaluate ? 1u : 0u, 0});
    };
    env.modifiers = [this] { return m_heldModifiers; };
    env.keyName = [](uint32_t virtualKey, uint32_t) {
        const hotkeys::VirtualKeyInfo* info = hotkeys::findVirtualKey(virtualKey);
        return info ? std::string(info->name) : std::string();
    };
    // A prefix the resources lack keeps the default that NotesEnvironment gives it.
    if (ZenRes::hasString(StringId::ShiftPrefix))
        env.shiftPrefix = ZenRes::string(StringId::ShiftPrefix);
    if (ZenRes::hasString(StringId::CtrlPrefix))
        env.ctrlPrefix = ZenRes::string(StringId::CtrlPrefix);
    if (ZenRes::hasString(StringId::AltPrefix)) env.altPrefix = ZenRes::string(StringId::AltPrefix);
    env.confirmDeleteAll = [this] {
        // Anything but Yes counts as No, closing the box included.
        return QMessageBox::question(m_env.owner, resourceString(StringId::ProductKeyName),
                                     resourceString(StringId::DeleteAllNotesQuestion),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    return env;
}

NotesMenu::Environment ProgramNotes::menuEnvironment() {
    NotesMenu::Environment env;
    env.string = resourceString;
    env.openSettings = [this](ScreenNote& note) {
        // Looked up at each call, so a dialog set later is used by the menu that already exists.
        if (m_openSettings) m_openSettings(note);
    };
    env.ask = [this](const QString& question) {
        return QMessageBox::question(m_env.owner, resourceString(StringId::ProductKeyName),
                                     question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    env.chooseSaveFile = [this](const QString& filter) {
        QFileDialog dialog(m_env.owner, QString(), QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Added by Qt to a typed name that has no suffix of its own.
        dialog.setDefaultSuffix(QStringLiteral("scn"));
        dialog.setFileMode(QFileDialog::AnyFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    env.chooseOpenFile = [this](const QString& filter) {
        QFileDialog dialog(m_env.owner, QString(), QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setDefaultSuffix(QStringLiteral("scn"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    env.tell = [this](const QString& message) {
        QMessageBox::warning(m_env.owner, resourceString(StringId::ProductKeyName), message);
    };
    return env;
}

// More than a question: each call also hands the grabs the present hot keys, so it has to be asked
// again after a note's key changes. When no hook is needed the loop does not start and the grabs
// get an empty list.
bool ProgramNotes::Keys::NotesNeedKeyHook() {
    ScreenNotes& notes = m_owner.m_notes;
    const bool needed = notes.NotesNeedKeyHook();
    std::vector<X11NoteKeyGrabs::Key> keys;
    for (int i = 0; needed && i < notes.GetNumNotes(); ++i) {
        const CNoteAtt& att = notes.note(i)->att;
        if (att.HotKey != 0) keys.push_back({att.HotKey, att.HotKeyMod});
    }
    m_owner.m_grabs.setKeys(keys);
    return needed;
}

// Keeps the held modifiers, lets the model decide whether the key is swallowed, and replays a
// grabbed key the model lets through. With Ctrl down, a note whose key is Ctrl+F5 matches when F5
// arrives, because its HotKeyMod equals the held bits exactly; with Shift down as well it does
// not.
bool ProgramNotes::Keys::NoteKeyDown(uint32_t virtualKey, uint32_t keyFlags) {
    ScreenNotes& notes = m_owner.m_notes;
    // The modifiers as the keystrokes left them, in their order: asking the display now would
    // see the state after keys the hook has not delivered yet.
    const bool released = (keyFlags & (1u << 31)) != 0;
    uint16_t bit = 0;
    // Each modifier has three virtual key codes: the general one, the left and the right.
    if (virtualKey == 16 || virtualKey == 160 || virtualKey == 161) bit = HotKeyShift;
    if (virtualKey == 17 || virtualKey == 162 || virtualKey == 163) bit = HotKeyCtrl;
    if (virtualKey == 18 || virtualKey == 164 || virtualKey == 165) bit = HotKeyAlt;
    if (bit != 0) {
        // Updated before the model is called, since the model asks for the modifiers through its
        // environment.
        m_owner.m_heldModifiers =
            released ? m_owner.m_heldModifiers & ~bit : m_owner.m_heldModifiers | bit;
    }
    const uint16_t modifiers = m_owner.m_heldModifiers;
    bool hotKey = false;
    // Matched before the model handles the key, so the answer belongs to the notes as they were
    // when the key came in.
    for (int i = 0; i < notes.GetNumNotes() && !hotKey; ++i) {
        const CNoteAtt& att = notes.note(i)->att;
        hotKey = att.HotKey != 0 && att.HotKey == virtualKey && att.HotKeyMod == modifiers;
    }
    const bool swallow = notes.NoteKeyDown(virtualKey, keyFlags);
    // The grab kept the key from the focused program; one the note lets through goes on.
    if (hotKey && !swallow && !released) {
        m_owner.m_grabs.replay({static_cast<uint16_t>(virtualKey), modifiers});
    }
    return swallow;
}

void ProgramNotes::attachToSystemMenu(QMenu* systemMenu) {
    if (!systemMenu) return;
    // Shared by the successive openings to remember the last popup. The QPointer turns null when
    // that popup is deleted, so a failed build leaves nothing stale behind.
    auto current = std::make_shared<QPointer<QMenu>>();
    QObject::connect(systemMenu, &QMenu::aboutToShow, systemMenu, [this, systemMenu, current] {
        QAction* before = nullptr;
        if (*current) {
            const QList<QAction*> items = systemMenu->actions();
            const qsizetype at = items.indexOf((*current)->menuAction());
            // The item after the old popup marks the place for the new one: in [A, Notes, B] the
            // new popup goes in before B. If the popup was last, this stays null and the new one
            // is appended.
            before = at + 1 < items.size() ? items[at + 1] : nullptr;
            delete current->data();
        }
        QMenu* popup = m_menu.build(NotesMenu::Place::Page, systemMenu);
        if (!popup) return;
        popup->setTitle(resourceString(StringId::NotesMenu));
        if (before) {
            systemMenu->insertMenu(before, popup);
        } else {
            systemMenu->addMenu(popup);
        }
        *current = popup;
        // The popup is the context, so the connection ends with it at the next opening. The queued
        // call below uses the system menu instead, which outlives the popup.
        QObject::connect(popup, &QMenu::triggered, popup, [this, systemMenu](QAction* item) {
            const int id = item->data().toInt();
            // Run after the menu has closed: a command may open a dialog or delete the menu.
            if (id != 0)
                QMetaObject::invokeMethod(
                    systemMenu, [this, id] { m_menu.run(id, nullptr); }, Qt::QueuedConnection);
        });
    });
}

bool ProgramNotes::loadFromRegistry() {
    std::optional<RegistryKey> key =
        RegistryKey::open(Hive::CurrentUser, m_env.registryKeyPath, store());
    if (!key) return false;
    m_notes.ReadNotesFromRegistry(*key);
    return true;
}

bool ProgramNotes::saveToRegistry() {
    // Without a path there is no key of the notes' own to write to.
    if (m_env.registryKeyPath.empty()) return false;
    std::optional<RegistryKey> key =
        RegistryKey::create(Hive::CurrentUser, m_env.registryKeyPath, store());
    if (!key) return false;
    return m_notes.SaveNotesToRegistry(*key);
}

void ProgramNotes::setNoteArea(int32_t left, int32_t top, int32_t width, int32_t height,
                               bool moveNotes) {
    // The size becomes far edges: left 100 and width 640 give right 740.
    const int moved = m_notes.SetNoteArea({left, top, left + width, top + height}, moveNotes);
    (void)moved;  // the note windows repaint themselves when moved
}

}  // namespace zentrel::notes
