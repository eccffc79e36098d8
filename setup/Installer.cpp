/*
 * Carries out an installation from a source folder: it settles the target and audience, silently
 * or through the dialogs, copies the files, then writes the registry entries and the desktop
 * launchers. The order matters, because the copy is the last step that can refuse, so a failed one
 * leaves no registry entry or launcher behind. Files and folders made on the way are collected in
 * m_created, oldest first, and undoCopies removes them backwards. The folder stored in the
 * registry is what previousFolder finds on the next run and proposes again.
 */
#include "setup/Installer.h"

#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "app/ProgramVersion.h"
#include "outside/ResourceIds.h"
#include "outside/ZenMessage.h"
#include "outside/ZenRes.h"
#include "registry/RegistryStore.h"
#include "setup/FileVersion.h"
#include "setup/InstallDialogs.h"
#include "setup/SetupFiles.h"

namespace zentrel::setup {

namespace fs = std::filesystem;

// The version the installer of another copy reads from this program's file.
extern const char ProgramFileVersion[];
// The attribute keeps the text in the binary although the program hardly uses it. The extern
// declaration above gives it external linkage, which a const array would not have by itself.
[[gnu::used]] const char ProgramFileVersion[] = "\x01ZentrelFileVersion=" ZENTREL_FILE_VERSION;

namespace {

bool writable(const fs::path& folder) {
    // mkstemp writes the real name into this buffer, and the removal below relies on that.
    std::string pattern = (folder / ".zentrel-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    ::close(fd);
    std::error_code ec;
    fs::remove(pattern, ec);
    return true;
}

bool writeTextFile(const fs::path& file, const std::string& text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Removing first also means that a symbolic link of that name is replaced, instead of its
    // target being written through it.
    fs::remove(file, ec);  // an existing launcher of that name is replaced, not edited
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after close, so a failed open, write or final flush all give false.
    return static_cast<bool>(out);
}

// The first help page of the source, for the help launcher to open.
std::string firstHelpPage(const fs::path& helpFolder) {
    std::vector<std::string> pages;
    std::error_code ec;
    for (fs::directory_iterator it(helpFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (matchesPattern(it->path().filename().string(), "*.html")) {
            pages.push_back(it->path().filename().string());
        }
    }
    std::sort(pages.begin(), pages.end());
    // index.html wins wherever it sorts; otherwise the first name in byte order is taken, a.html
    // before b.html. A missing or empty folder gives an empty string.
    if (std::find(pages.begin(), pages.end(), "index.html") != pages.end()) return "index.html";
    return pages.empty() ? std::string() : pages.front();
}

LauncherNames launcherNames(const std::string& product) {
    // Filled by position: the order must stay that of the fields in LauncherNames.
    return {product, ZenRes::string(StringId::HelpShortcut),
            ZenRes::string(StringId::ReadmeShortcut), ZenRes::string(StringId::HomePageShortcut),
            ZenRes::string(StringId::UninstallShortcut)};
}

void showError(const std::string& text, const std::string& caption) {
    ZenMessage::show(text, caption, MessageButtons::Ok, MessageIcon::Error);
}

}  // namespace

Installer::Installer(RegistryStore& store, InstallEnvironment environment, std::string product)
    : m_store(store), m_environment(std::move(environment)), m_product(std::move(product)) {
    (void)ProgramFileVersion[0];
}

// The machine's hive is asked first, so an installation for all users wins over the current
// user's. An empty text counts as no installation, and the search goes on.
std::optional<std::string> Installer::previousFolder(RegistryStore& store) {
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        if (auto value = store.queryValue(hive, InstallFolderKey, "")) {
            if (auto text = value->asText(); text && !text->empty()) return *text;
        }
    }
    return std::nullopt;
}

// Returns false when a check fails or the user declines. An argument that is present, even an
// empty one, makes the run silent; only without one do the dialogs appear.
bool Installer::installProgram(const std::string& sourceFolder,
                               const std::optional<std::string>& argument) {
    fs::path source = fs::path(sourceFolder).lexically_normal();
    // A trailing slash leaves an empty file name after normalizing: /a/./b/ becomes /a/b/ and here
    // /a/b.
    if (source.filename().empty()) source = source.parent_path();
    // Without the essential files there is no working program to install: stop before
    // anything is asked, made or copied.
    std::vector<std::string> missing;
    for (const SetupFile& file : installFileList()) {
        std::error_code ec;
        if (file.essential && !fs::exists(source / file.name, ec)) missing.push_back(file.name);
    }
    if (!missing.empty()) {
        std::string list;
        for (const auto& name : missing) list += (list.empty() ? "" : ", ") + name;
        showError(ZenRes::formatString(StringId::EssentialFilesMissing, {source.string(), list}),
                  m_product);
        return false;
    }

    const auto previous = previousFolder(m_store);
    std::string target;
    Audience audience = Audience::CurrentUser;
    const bool silent = argument.has_value();
    if (silent) {
        // A silent installation is for all users where it may be; without the rights it goes to
        // the current user, and says so, rather than stopping half way.
        audience = Audience::AllUsers;
        if (!m_environment.canInstallForAllUsers()) {
            audience = Audience::CurrentUser;
            ZenMessage::note(ZenRes::string(StringId::InstallingForUserOnly));
        }
        // The default depends on the audience, so it is worked out only after the rights have
        // settled that.
        target = silentTarget(
            *argument,
            defaultInstallFolder(previous, audience, m_environment.home, m_environment.systemRoot));
        // The silent path has to make and test the folder itself; on the interactive path
        // askFolder has already done so.
        if (!prepareTarget(target)) return false;
    } else {
        const std::string defaultFolder = defaultInstallFolder(
            previous, Audience::CurrentUser, m_environment.home, m_environment.systemRoot);
        // Compares the program file in the proposed folder with the one in the source. The user
        // may still pick another folder later, so this says nothing about the final target.
        const std::string installed = fileVersionString(defaultFolder + "/" + ProgramFileName);
        const std::string offered = fileVersionString((source / ProgramFileName).string());
        if (!InstallDialogs::askVersion(installed != offered)) return false;
        if (!InstallDialogs::askAgreement((source / AgreementFileName).string())) return false;
        auto choice = InstallDialogs::askFolder(defaultFolder, m_product, [this](Audience wanted) {
            return wanted == Audience::CurrentUser || m_environment.canInstallForAllUsers();
        });
        if (!choice) return false;
        target = choice->folder;
        audience = choice->audience;
    }
    // One spelling for the comparison, the registry and the launchers: /opt/x//y/ ends as
    // /opt/x/y. The size test keeps the root folder from becoming empty.
    target = fs::path(target).lexically_normal().string();
    while (target.size() > 1 && target.back() == '/') target.pop_back();

    bool readme = false;
    // Run from its own folder, the program must not be copied onto itself; the registry and the
    // launchers are still written.
    if (!sameFolder(source.string(), target)) {
        // A self-extracting archive names itself in "sfxname"; an options file beside it is
        // brought into the source folder, to be copied on and imported with the others.
        if (const char* archive = std::getenv("sfxname")) {
            const fs::path folder = fs::path(archive).parent_path();
            std::error_code ec;
            // An archive name without a folder part has an empty parent and is skipped. A failed
            // copy here does not stop the installation, as the options file is an extra.
            if (!folder.empty() && fs::is_regular_file(folder / OptionsFileName, ec)) {
                fs::copy_file(folder / OptionsFileName, source / OptionsFileName,
                              fs::copy_options::overwrite_existing, ec);
            }
        }
        if (!copyFiles(source, target, &readme)) return false;
    }
    writeRegistry(audience, target);
    if (audience == Audience::AllUsers) startRegistration(target);
    // The help page is looked up in the target, after the copy, so the launcher names a page that
    // is really installed.
    writeLaunchers(audience, target, readme, firstHelpPage(fs::path(target) / HelpFolderName));
    if (!silent) {
        ZenMessage::show(ZenRes::string(StringId::InstallFinished), m_product, MessageButtons::Ok,
                         MessageIcon::Information);
    }
    return true;
}

// Makes the target folder when needed and proves that it can be written, before any file is
// copied. Folders made here go into m_created.
bool Installer::prepareTarget(const std::string& folder) {
    if (folder.size() > MaxFolderLength) {
        showError(ZenRes::formatString(StringId::FolderNameTooLong,
                                       {folder, static_cast<int64_t>(MaxFolderLength)}),
                  m_product);
        return false;
    }
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        // Remember the folders made here, so a failure later takes them back as well.
        std::vector<fs::path> made;
        // Collects the missing levels, deepest first. With only /opt present, /opt/a/b gives
        // /opt/a/b, then /opt/a.
        for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            made.push_back(p);
            // The root is its own parent, so without this the walk could go on for ever.
            if (p == p.parent_path()) break;
        }
        if (!fs::create_directories(folder, ec) && !fs::is_directory(folder)) {
            showError(ZenRes::formatString(StringId::InstallFolderFailed, {folder}), {});
            return false;
        }
        // Inserted in reverse, parents before children, as m_created is kept in order of creation
        // and undone from its end.
        m_created.insert(m_created.end(), made.rbegin(), made.rend());
    }
    if (!writable(folder)) {
        undoCopies();
        showError(ZenRes::formatString(StringId::FolderNotWritable, {folder}), m_product);
        return false;
    }
    return true;
}

// Works through the install list in order, and the first copy that fails undoes what was added and
// ends the run. `readme` is set only when the readme was really copied.
bool Installer::copyFiles(const fs::path& source, const fs::path& target, bool* readme) {
    std::error_code ec;
    if (!fs::is_directory(target, ec)) {
        if (!prepareTarget(target.string())) return false;
    }
    // One copy; a missing source is no failure. Files that were not there before are noted for
    // the undo.
    std::string reason;
    auto copyOne = [&](const fs::path& from, const fs::path& to) -> bool {
        std::error_code err;
        // Must be asked before copying, since afterwards a new file and an overwritten one look
        // the same.
        const bool existed = fs::exists(to, err);
        if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, err)) {
            reason = err.message();
            // Clears away a partly written new file; one that was there before is left in place.
            if (!existed && !fs::is_directory(to)) fs::remove(to, err);
            return false;
        }
        // Overwritten files are not noted, so an undo does not delete files of an earlier
        // installation.
        if (!existed) m_created.push_back(to);
        return true;
    };
    // Undoes before showing the message, so the folder is already cleared while the user reads it.
    // It always returns false, for the callers to pass on.
    auto fail = [&](const fs::path& file, const std::string& reason) {
        undoCopies();
        showError(ZenRes::formatString(StringId::CopyFailed,
                                       {file.filename().string(), target.string(), reason}),
                  m_product);
        return false;
    };
    for (const SetupFile& file : installFileList()) {
        const fs::path from = source / file.name;
        const fs::path to = target / file.name;
        switch (file.kind) {
            case SetupFile::Kind::File: {
                if (!fs::is_regular_file(from, ec)) break;
                if (!copyOne(from, to)) return fail(from, reason);
                if (file.name == ReadmeFileName) *readme = true;
                break;
            }
            case SetupFile::Kind::Folder: {
                if (!fs::is_directory(from, ec)) break;
                if (!fs::exists(to, ec)) {
                    if (!fs::create_directory(to, ec)) return fail(from, ec.message());
                    // Noted before its files, so that the backward undo empties the folder first
                    // and can then remove it. A folder that already existed is not noted and
                    // stays.
                    m_created.push_back(to);
                }
                for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
                    // Only the folder's own files are copied; subfolders are passed over.
                    if (!it->is_regular_file()) continue;
                    if (!copyOne(it->path(), to / it->path().filename())) {
                        return fail(it->path(), reason);
                    }
                }
                break;
            }
            case SetupFile::Kind::Pattern: {
                std::vector<fs::path> matches;
                for (fs::directory_iterator it(source, ec), end; !ec && it != end;
                     it.increment(ec)) {
                    if (it->is_regular_file() &&
                        matchesPattern(it->path().filename().string(), file.name)) {
                        matches.push_back(it->path());
                    }
                }
                // Directory order is unspecified; sorting makes the copy order, and so the file
                // named in an error, repeatable.
                std::sort(matches.begin(), matches.end());
                for (const auto& match : matches) {
                    if (!copyOne(match, target / match.filename())) {
                        return fail(match, reason);
                    }
                }
                break;
            }
            case SetupFile::Kind::DeleteOnly:
                // Nothing is copied for this kind: the name is removed from the target, and its
                // absence is no error.
                fs::remove(to, ec);
                break;
        }
    }
    return true;
}

// Goes from newest to oldest, as remove takes only empty folders. A folder that holds something
// else therefore stays. Clearing the list makes a second call harmless.
void Installer::undoCopies() {
    std::error_code ec;
    for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) fs::remove(*it, ec);
    m_created.clear();
}

void Installer::writeRegistry(Audience audience, const std::string& target) {
    // One user's installation lives in that user's hive: the machine's belongs to root.
    const Hive hive = audience == Audience::AllUsers ? Hive::LocalMachine : Hive::CurrentUser;
    const std::string uninstallKey = std::string(UninstallKey) + "\\" + m_product;
    if (m_store.createKey(hive, uninstallKey)) {
        m_store.setValue(hive, uninstallKey, "DisplayName", RegValue::text(m_product));
        // The path is quoted where needed, so a folder such as /opt/my apps still reads as one
        // path.
        m_store.setValue(hive, uninstallKey, "UninstallString",
                         RegValue::text(quotedPath(UninstallerFileName, target)));
    }
    if (m_store.createKey(hive, InstallFolderKey)) {
        // The default value of this key is the one previousFolder reads.
        m_store.setValue(hive, InstallFolderKey, "", RegValue::text(target));
    }
    // Saved once, after both keys have been filled.
    m_store.save(hive);
}

void Installer::startRegistration(const std::string& target) {
    // Not waited for: the installed copy registers its automation server on its own.
    QProcess::startDetached(QString::fromStdString(target + "/" + ProgramFileName),
                            QStringList{QStringLiteral("-regonly")});
}

void Installer::writeLaunchers(Audience audience, const std::string& target, bool readme,
                               const std::string& helpPage) {
    const DesktopFolders folders = m_environment.folders(audience);
    // The product name is also the group handed to menuFileText: launcher ids are built from
    // folder and file name, so the two must agree.
    const fs::path group = fs::path(folders.applications) / m_product;
    std::error_code ec;
    fs::create_directories(group, ec);
    // The same entries produce the files and the merged menu, which keeps the menu from listing a
    // launcher that was not prepared here.
    const auto entries = launchers(launcherNames(m_product), target, helpPage, readme, true);
    for (const Launcher& launcher : entries)
        writeTextFile(group / launcher.fileName, launcher.text);
    writeTextFile(fs::path(folders.directories) / DirectoryFileName, directoryFileText(m_product));
    writeTextFile(fs::path(folders.mergedMenus) / MenuFileName, menuFileText(m_product, entries));
    // The icon's PNG goes over as it is: no image decoding, so this works without a display.
    QFile icon(ZenRes::resourcePath(QStringLiteral("icons/%1.png").arg(IconId::Idle)));
    if (icon.open(QIODevice::ReadOnly)) {
        const QByteArray png = icon.readAll();
        // Width and height are the big-endian words at bytes 16 and 20 of a PNG's header.
        auto word = [&](int at) {
            uint32_t value = 0;
            // Each byte goes in below the earlier ones: 00 00 01 00 gives 256. The cast matters
            // where char is signed, as a byte from 0x80 up would otherwise set all the higher
            // bits.
            for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(png[at + i]);
            return value;
        };
        // Reading both words touches bytes 16 to 23, so shorter data must not get that far.
        if (png.size() > 24) {
            // The theme sorts icons by size: a 48 by 48 image goes to 48x48/apps/zentrel.png below
            // the icons folder.
            const std::string size = std::to_string(word(16)) + "x" + std::to_string(word(20));
            writeTextFile(
                fs::path(folders.icons) / size / "apps" / (std::string(IconName) + ".png"),
                png.toStdString());
        }
    }
}

}  // namespace zentrel::setup
