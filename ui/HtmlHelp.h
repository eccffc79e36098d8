#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace zentrel {

// The program's help: HTML pages, one per topic ("Screen_Area.html"), in the "help" folder
// beside the program, shown by the desktop's URL handler (the user's browser). The folder is
// looked for once; without it every help request does nothing, silently, for the rest of the
// run. UI thread.
class HtmlHelp {
public:
    // Opens a URL; true when a handler took it. The desktop's own by default.
    using UrlOpener = std::function<bool(const QString& url)>;

    // `folder`: where the pages are; empty for the program's own.
    explicit HtmlHelp(QString folder = {});

    // Shows the topic's page; false (and nothing shown) when help or the page is missing.
    bool ShowHelp(const QString& topic);

    // How often the help folder was looked for: once per run.
    int32_t loadCount() const { return m_loadCount; }
    void setUrlOpener(UrlOpener opener) { m_open = std::move(opener); }

    // The folder the program's pages are installed in.
    static QString programHelpFolder();

private:
    bool load();

    QString m_folder;
    UrlOpener m_open;
    bool m_loaded = false;
    bool m_failed = false;
    int32_t m_loadCount = 0;
};

}  // namespace zentrel
