#include "OffscreenApplication.h"

namespace zentrel::test {

QApplication& offscreenApplication() {
    static int argc = 1;
    static char name[] = "zentrel-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace zentrel::test
