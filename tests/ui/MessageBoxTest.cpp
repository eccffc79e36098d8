// What a message box shows of the text it is given: as typed, never rendered as markup, and
// with the middle of an overlong text left out so that the box stays on the screen.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QMetaObject>

#include "OffscreenApplication.h"
#include "outside/ZenMessage.h"

namespace zentrel {
namespace {

// The box's text format and text as the box holds them; the box is closed at once.
std::pair<Qt::TextFormat, QString> shown(const QString& text) {
    test::offscreenApplication();
    std::pair<Qt::TextFormat, QString> seen;
    ZenMessage::show(text.toStdString(), "Zentrel", MessageButtons::Ok, MessageIcon::Warning,
                     nullptr, [&](QMessageBox& box) {
                         seen = {box.textFormat(), box.text()};
                         QMetaObject::invokeMethod(
                             &box, [&box] { box.done(QMessageBox::Ok); }, Qt::QueuedConnection);
                     });
    return seen;
}

TEST(MessageBox, ShowsTextAsTypedAndLeavesOutTheMiddleOfAnOverlongOne) {
    const QString markup = "Couldn't create the recording /tmp/<b>clip</b><img src=x>.avi.";
    EXPECT_EQ(shown(markup), std::make_pair(Qt::PlainText, markup));

    const QString start = "Couldn't create the recording /tmp/";
    const QString end = "/clip.avi.";
    struct Long {
        const char* what;
        QString middle;
    };
    for (const Long& text :
         {Long{"ascii", QString(1 << 20, 'a')},
          // Characters of two halves each, so that a cut could fall between
          Long{"pairs", QString::fromUtf8("\xf0\x9f\x8e\xa5").repeated(1 << 19)},
          Long{"pairs, odd", "x" + QString::fromUtf8("\xf0\x9f\x8e\xa5").repeated(1 << 19)}}) {
        const QString box = shown(start + text.middle + end).second;
        EXPECT_LE(box.size(), 2001) << text.what;
        EXPECT_TRUE(box.startsWith(start)) << text.what;
        EXPECT_TRUE(box.endsWith(end)) << text.what;
        EXPECT_TRUE(box.contains(QChar(0x2026))) << text.what;
        // Whole characters only: the text turns into UTF-8 and back unchanged.
        EXPECT_EQ(QString::fromUtf8(box.toUtf8()), box) << text.what;
    }
}

}  // namespace
}  // namespace zentrel
