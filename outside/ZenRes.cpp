#include "outside/ZenRes.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QResource>
#include <QUiLoader>
#include <QWidget>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace zentrel {

namespace {

// Resources of the library appear below this root, apart from Qt's own and
// from any resources compiled into the program.
constexpr auto Root = ":/zenres2/";

struct Library {
    std::shared_mutex mutex;
    bool loaded = false;
    std::string file;
    std::map<int, std::string> strings;
};

Library& library() {
    static Library lib;
    return lib;
}

std::string unescape(const QByteArray& text) {
    std::string out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char e = text[++i];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
            out += c;
        }
    }
    return out;
}

void readStringTable(const QByteArray& data, std::map<int, std::string>& strings) {
    for (const QByteArray& rawLine : data.split('\n')) {
        QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
        if (line.isEmpty() || line.startsWith('#')) continue;
        qsizetype tab = line.indexOf('\t');
        if (tab <= 0) continue;
        bool ok = false;
        int id = line.left(tab).toInt(&ok);
        if (ok) strings[id] = unescape(line.mid(tab + 1));
    }
}

}  // namespace

bool ZenRes::load(const std::string& filePath) {
    Library& lib = library();
    std::unique_lock lock(lib.mutex);
    if (!QFile::exists(QString::fromStdString(filePath))) return false;
    if (lib.loaded) return lib.file == filePath;
    if (!QResource::registerResource(QString::fromStdString(filePath), "/zenres2")) return false;
    QDir strings(QString(Root) + "strings");
    std::map<int, std::string> table;
    for (const QString& name : strings.entryList({"*.txt"}, QDir::Files, QDir::Name)) {
        QFile file(strings.filePath(name));
        if (file.open(QIODevice::ReadOnly)) readStringTable(file.readAll(), table);
    }
    if (table.empty()) {
        // Not our library: a resource file without a string table.
        QResource::unregisterResource(QString::fromStdString(filePath), "/zenres2");
        return false;
    }
    lib.strings = std::move(table);
    lib.file = filePath;
    lib.loaded = true;
    return true;
}

bool ZenRes::isLoaded() {
    std::shared_lock lock(library().mutex);
    return library().loaded;
}

std::string ZenRes::string(int id) {
    Library& lib = library();
    std::shared_lock lock(lib.mutex);
    auto it = lib.strings.find(id);
    return it == lib.strings.end() ? std::string() : it->second;
}

QString ZenRes::qstring(int id) {
    return QString::fromStdString(string(id));
}

bool ZenRes::hasString(int id) {
    Library& lib = library();
    std::shared_lock lock(lib.mutex);
    return lib.strings.count(id) > 0;
}

std::string ZenRes::formatString(int id, std::initializer_list<FormatArg> args) {
    return formatResource(string(id), args);
}

QString ZenRes::resourcePath(const QString& relative) {
    return QString(Root) + relative;
}

std::unique_ptr<QWidget> ZenRes::loadDialog(int id, QWidget* parent) {
    QFile file(resourcePath(QString("ui/%1.ui").arg(id)));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    QUiLoader loader;
    std::unique_ptr<QWidget> dialog(loader.load(&file, parent));
    return dialog;
}

QWidget* ZenRes::control(QWidget* dialog, int id) {
    if (!dialog) return nullptr;
    return dialog->findChild<QWidget*>(QString::number(id));
}

QMenu* ZenRes::loadMenu(int id, QWidget* parent) {
    QFile file(resourcePath(QString("menus/%1.menu").arg(id)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return nullptr;
    auto* root = new QMenu(parent);
    root->setObjectName(QString::number(id));
    // menus[d] is the menu that takes items of nesting depth d.
    std::vector<QMenu*> menus{root};
    for (const QByteArray& raw : file.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith('\r')) line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith('#')) continue;
        qsizetype depth = 0;
        while (depth < line.size() && line[depth] == '\t') ++depth;
        QString item = line.mid(depth).trimmed();
        if (static_cast<size_t>(depth) >= menus.size()) depth = menus.size() - 1;
        menus.resize(depth + 1);
        QMenu* menu = menus.back();
        if (item == "-") {
            menu->addSeparator();
        } else if (item.startsWith('>')) {
            QMenu* popup = menu->addMenu(item.mid(1).trimmed());
            menus.push_back(popup);
        } else {
            qsizetype space = item.indexOf(' ');
            bool ok = false;
            int command = item.left(space).toInt(&ok);
            if (!ok) continue;
            QAction* action = menu->addAction(space < 0 ? QString() : item.mid(space + 1));
            action->setObjectName(QString::number(command));
            action->setData(command);
        }
    }
    return root;
}

QIcon ZenRes::icon(int id) {
    for (const char* ext : {".png", ".svg"}) {
        QString path = resourcePath(QString("icons/%1%2").arg(id).arg(ext));
        if (QFile::exists(path)) return QIcon(path);
    }
    return QIcon();
}

QCursor ZenRes::cursor(const QString& name) {
    QPixmap image(resourcePath("cursors/" + name + ".png"));
    if (image.isNull()) return QCursor(Qt::ArrowCursor);
    int x = -1, y = -1;
    QFile hotspot(resourcePath("cursors/" + name + ".hotspot"));
    if (hotspot.open(QIODevice::ReadOnly)) {
        QList<QByteArray> parts = hotspot.readAll().simplified().split(' ');
        if (parts.size() == 2) {
            x = parts[0].toInt();
            y = parts[1].toInt();
        }
    }
    return QCursor(image, x, y);
}

}  // namespace zentrel
