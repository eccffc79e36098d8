/*
 * Turns a topic into the URL of a local page and hands it to a replaceable opener. The folder
 * check runs once and its result is kept either way, while the page file is looked for on every
 * request.
 */
#include "ui/HtmlHelp.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace zentrel {

HtmlHelp::HtmlHelp(QString folder) : m_folder(std::move(folder)) {
    m_open = [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); };
}

QString HtmlHelp::programHelpFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
}

bool HtmlHelp::load() {
    if (m_failed) return false;
    if (m_loaded) return true;
    ++m_loadCount;
    // Resolved at the first request because applicationDirPath() needs the application object to
    // exist.
    if (m_folder.isEmpty()) m_folder = programHelpFolder();
    if (!QFileInfo(m_folder).isDir()) {
        m_failed = true;
        return false;
    }
    m_loaded = true;
    return true;
}

bool HtmlHelp::ShowHelp(const QString& topic) {
    if (!load()) return false;
    const QString page = QDir(m_folder).filePath(topic + QStringLiteral(".html"));
    if (!QFileInfo(page).isFile()) return false;
    return m_open && m_open(QUrl::fromLocalFile(page).toString());
}

}  // namespace zentrel
