#include "FolderResources.h"

#include <QFile>
#include <QPixmap>
#include <QUiLoader>

namespace zentrel::test {

namespace {
const std::map<int, std::string>& table() {
    static const std::map<int, std::string> texts = {
        {109, "Press the key for Pause/Resume:"},
        {110, "Press the key for Start/Stop:"},
        {112, "Shift+"},
        {113, "Ctrl+"},
        {114, "Alt+"},
        {115, "None"},
        {120, "%d frames recorded, %d dropped"},
        {123, "Stop"},
        {124, "Start"},
        {125, "Pause"},
        {126, "Resume"},
        {127, "Start paused"},
        {141, "Screen area"},
        {142, "Hot keys"},
        {143, "AVI file"},
        {144, "Sound"},
        {148, "Zentrel 2"},
        {149, "Zentrel 2 - recording"},
        {150, "Zentrel 2 - paused"},
        {169, "Other"},
        {180, "The capture add-in is not running."},
    };
    return texts;
}
}  // namespace

FolderResources::FolderResources(QString folder) : m_folder(std::move(folder)) {}

std::string FolderResources::text(int id) {
    const auto it = table().find(id);
    return it == table().end() ? std::string() : it->second;
}

QString FolderResources::string(int id) {
    return QString::fromStdString(text(id));
}

QWidget* FolderResources::loadDialog(int id, QWidget* parent) {
    QFile file(m_folder + "/" + QString::number(id) + ".ui");
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    QUiLoader loader;
    return loader.load(&file, parent);
}

QIcon FolderResources::icon(int id) {
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor::fromHsv((id * 47) % 360, 200, 200));
    return QIcon(pixmap);
}

}  // namespace zentrel::test
