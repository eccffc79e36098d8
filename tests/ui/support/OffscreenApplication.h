#pragma once

#include <QApplication>

namespace zentrel::test {

// The widget application of a test process, made on first use on the offscreen platform so
// that dialogs need no display. It stays for the rest of the process (Qt allows one).
QApplication& offscreenApplication();

}  // namespace zentrel::test
