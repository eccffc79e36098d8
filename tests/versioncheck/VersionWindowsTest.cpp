// The version bar on a main window and the version-check dialog: when the bar shows, what
// closing it does to the window, that links open only on a click and only when they are web
// addresses, and that whatever the version file holds is shown as plain text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <fstream>
#include <memory>

#include "FakeProfile.h"
#include "FolderResources.h"
#include "OffscreenApplication.h"
#include "app/RecordingSettings.h"
#include "queue/MessageQueue.h"
#include "ui/CZentrelDlg.h"
#include "versioncheck/CVerBarDlg.h"
#include "versioncheck/CVersionCheckDlg.h"
#include "versioncheck/VersionCheckController.h"

namespace zentrel::versioncheck {
namespace {

using test::FakeProfile;

// Constructed before any widget of a fixture.
struct WithApplication {
    // Qt aborts when a widget is built without an application object. Base classes are constructed
    // before data members, so a fixture that inherits this has the application before its own
    // widgets.
    WithApplication() { zentrel::test::offscreenApplication(); }
};

// The templates of the source tree with the string table of the resource library's sources.
class SourceResources : public zentrel::test::FolderResources {
public:
    // Reads one string per line, as number, tab, text. The text runs from the first tab to the end
    // of the line, and a number that occurs twice keeps the later text. If the file cannot be
    // opened the table stays empty and string() falls through to the base class.
    SourceResources() : FolderResources(ZENTREL_SOURCE_DIR "/resources/ui") {
        std::ifstream in(ZENTREL_SOURCE_DIR "/resources/strings/strings.txt");
        std::string line;
        while (std::getline(in, line)) {
            size_t tab = line.find('\t');
            // Has to come before the conversion below: stoi throws on a line that does not begin
            // with a number, and a comment line may well contain a tab.
            if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
            m_strings[std::stoi(line.substr(0, tab))] =
                QString::fromStdString(line.substr(tab + 1));
        }
    }
    QString string(int id) override {
        auto it = m_strings.find(id);
        return it == m_strings.end() ? FolderResources::string(id) : it->second;
    }

private:
    std::map<int, QString> m_strings;
};

// The picture is for looking at, not for comparing; a folder or file that cannot be written does
// not fail the test.
void saveScreenshot(QWidget& widget, const QString& name) {
    QDir().mkpath(ZENTREL_SCREENSHOT_DIR);
    widget.grab().save(QString(ZENTREL_SCREENSHOT_DIR) + "/" + name + ".png");
}

// A main window as the program's: a form in a vertical layout without margins.
class BarOnWindow : public ::testing::Test, public WithApplication {
protected:
    // The window is shown and its events are handled here, so that the heights a test measures
    // first are those of a finished layout. The stored version 2.10.5 is above the 2.9.30 that
    // controller() passes as the running one, so the bar is due unless a test changes the profile.
    BarOnWindow() {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        form = new QPushButton("form", &host);
        layout->addWidget(form);
        host.resize(420, 330);
        host.move(100, 300);
        host.show();
        QApplication::processEvents();
        profile.ints[FakeProfile::key("Vcheck", "lvMajor")] = 2;
        profile.ints[FakeProfile::key("Vcheck", "lvMinor")] = 10;
        profile.ints[FakeProfile::key("Vcheck", "lvFix")] = 5;
        profile.strings[FakeProfile::key("Vcheck", "NewVerURL")] =
            "https://morvanix.example.com/zentrel/2.10.5";
    }

    // Each call makes a new controller over the same window and profile, so a second one stands
    // for a later run of the program. The clock is fixed and links are collected in opened instead
    // of reaching a browser. The callback keeps a pointer to the fixture, so the controller must
    // not outlive it.
    std::unique_ptr<VersionCheckController> controller() {
        VersionCheckController::Services services;
        services.nowSec = [] { return int64_t{1'800'000'000}; };
        services.offline = [] { return true; };
        services.openLink = [this](const std::string& link) { opened.push_back(link); };
        return std::make_unique<VersionCheckController>(host, resources, profile,
                                                        VersionNumber{2, 9, 30}, services);
    }

    // Clicks near the top left corner of the label; without a position QTest would click its
    // centre.
    void clickLabel(QLabel* label) { QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, 2)); }

    SourceResources resources;
    FakeProfile profile;
    QWidget host;
    // Owned by host, as its parent.
    QPushButton* form = nullptr;
    std::vector<std::string> opened;
};

TEST_F(BarOnWindow, AppearsOnActivationWhenNewerAndMakesRoomBelowTheForm) {
    auto check = controller();
    const int heightBefore = host.height();
    const int formHeight = form->height();
    // The arguments are whether the window became active and whether a recording is running.
    check->onActivationChanged(true, false);
    CVerBarDlg* bar = check->bar();
    ASSERT_NE(bar, nullptr);
    // Lets pending layout and resize events run before the bar is measured.
    QApplication::processEvents();
    const int barHeight = bar->height();
    EXPECT_GT(barHeight, 0);
    // The window grows by the bar and 4 pixels, so the form need not shrink. Two of the four lie
    // under the bar: bottom() of a QRect is the last row inside it, hence the + 1 before comparing
    // with the height less 2.
    EXPECT_EQ(host.height(), heightBefore + barHeight + 4);
    EXPECT_EQ(form->height(), formHeight);
    EXPECT_EQ(bar->geometry().left(), 0);
    EXPECT_EQ(bar->geometry().bottom() + 1, host.height() - 2);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->versionText()->text(), "Version 2.10.5 is out.");
    // The text format matters because a label left on automatic detection would render markup it
    // recognises.
    EXPECT_EQ(bar->versionText()->textFormat(), Qt::PlainText);
    saveScreenshot(host, "version-bar");

    // A second activation keeps the one bar.
    check->onActivationChanged(true, false);
    EXPECT_EQ(check->bar(), bar);

    // A click opens the new-version page, once.
    clickLabel(bar->linkText());
    // Comparing the whole list checks the count as well as the address.
    EXPECT_EQ(opened, std::vector<std::string>{"https://morvanix.example.com/zentrel/2.10.5"});

    // Closing it gives the room back and is remembered until the next check.
    QTest::mouseClick(bar->findChild<QPushButton*>("1100"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(check->bar(), nullptr);
    EXPECT_EQ(host.height(), heightBefore);
    EXPECT_EQ(profile.intValue("lvAsked"), 1u);
    check->onActivationChanged(true, false);
    EXPECT_EQ(check->bar(), nullptr);

    // A later run reads the dismissal; a successful check clears it and the bar returns.
    auto nextRun = controller();
    nextRun->onActivationChanged(true, false);
    EXPECT_EQ(nextRun->bar(), nullptr);
    // The file is applied to the state directly, without a fetch. 2.11.0 ranks 21100 against
    // 20930, and applying it also clears the dismissed mark that held the bar back just before.
    nextRun->state().applyFile(VersionFile::parse("Version: 2 11 0\n"), 1'800'000'001);
    nextRun->onActivationChanged(true, false);
    EXPECT_NE(nextRun->bar(), nullptr);
}

// Equal versions show nothing. With a newer one, losing activation shows the bar only while
// recording; the last two calls differ in that argument alone.
TEST_F(BarOnWindow, NotWhenTheNewestIsNoHigherButWhileRecordingOnAnyChange) {
    profile.ints[FakeProfile::key("Vcheck", "lvMinor")] = 9;
    profile.ints[FakeProfile::key("Vcheck", "lvFix")] = 30;
    auto same = controller();
    same->onActivationChanged(true, false);
    EXPECT_EQ(same->bar(), nullptr);

    profile.ints[FakeProfile::key("Vcheck", "lvMinor")] = 10;
    // A second controller, made after the profile has changed, so that it starts from the new
    // values.
    auto newer = controller();
    newer->onActivationChanged(false, false);
    EXPECT_EQ(newer->bar(), nullptr);
    newer->onActivationChanged(false, true);
    EXPECT_NE(newer->bar(), nullptr);
}

// The program's own main window: its activation reaches the version check, and the bar sits
// below its controls.
TEST_F(BarOnWindow, OnTheMainDialogActivationShowsTheBar) {
    RecordingSettings settings;
    settings.applyDefaults("");
    settings.WinX = -500;
    settings.WinY = -500;
    MessageQueue queue;
    CZentrelDlg dialog(resources, settings, queue);
    ASSERT_TRUE(dialog.Create());
    // Takes the fixture's own window off the screen, so that it does not compete with the dialog
    // for activation.
    host.hide();
    VersionCheckController::Services services;
    services.nowSec = [] { return int64_t{1'800'000'000}; };
    services.offline = [] { return true; };
    services.openLink = [this](const std::string& link) { opened.push_back(link); };
    VersionCheckController check(dialog, resources, profile, VersionNumber{2, 9, 30}, services);
    std::vector<bool> seen;
    // The observer refers to seen and check, which are both destroyed before the dialog. It passes
    // on the dialog's real recording state, anything but Idle counting as recording.
    dialog.setActivationObserver([&](bool active) {
        seen.push_back(active);
        check.onActivationChanged(active, dialog.recordState() != engine::RecordingState::Idle);
    });
    dialog.show();
    dialog.activateWindow();
    // Activation is delivered through the event loop, so the test has to wait for it before it
    // looks at seen or the bar.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back());
    ASSERT_NE(check.bar(), nullptr);
    // The window's height before the bar is the one it goes back to when the bar is closed
    // (the first show lays the pages out, so the height before the show says nothing).
    const int heightWithBar = dialog.height();
    const int barHeight = check.bar()->height();
    EXPECT_GT(barHeight, 0);
    saveScreenshot(dialog, "main-dialog-with-version-bar");
    QTest::mouseClick(check.bar()->findChild<QPushButton*>("1100"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(check.bar(), nullptr);
    // The same bar height plus 4 pixels that the bar added is taken away again.
    EXPECT_EQ(dialog.height(), heightWithBar - barHeight - 4);
    // Needed before the test ends: the dialog outlives seen and check, and an activation change
    // while it closes would otherwise call into destroyed objects.
    dialog.setActivationObserver(nullptr);
}

struct LinkCase {
    const char* link;
    const char* opened;  // nullptr: nothing
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.link;
}

// BarOnWindow already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class BarLink : public BarOnWindow, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(BarLink, OnlyWebAddressesOpenAndOnlyOnAClick) {
    profile.strings[FakeProfile::key("Vcheck", "NewVerURL")] = GetParam().link;
    profile.strings[FakeProfile::key("Vcheck", "HomePageURL")] = "https://home.example/";
    auto check = controller();
    check->onActivationChanged(true, false);
    ASSERT_NE(check->bar(), nullptr);
    QApplication::processEvents();
    // Showing the bar must not open anything by itself.
    EXPECT_TRUE(opened.empty());
    clickLabel(check->bar()->versionText());
    // The branch is needed because a std::string cannot be built from a null pointer. In the other
    // branch front() is evaluated only if the check fails, and then the list has an entry.
    if (GetParam().opened) {
        EXPECT_EQ(opened, std::vector<std::string>{GetParam().opened});
    } else {
        EXPECT_TRUE(opened.empty()) << opened.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BarLink,
                         ::testing::Values(LinkCase{"file:///etc/passwd", nullptr},
                                           LinkCase{"/usr/bin/xterm", nullptr},
                                           LinkCase{"javascript:alert(1)", nullptr},
                                           LinkCase{"", "https://home.example/"},
                                           LinkCase{"abcd", "https://home.example/"},
                                           LinkCase{"http://n.example/", "http://n.example/"}));

// The dialog with a fetch of our choosing.
class CheckDialog : public ::testing::Test, public WithApplication {
protected:
    // Set checkDays or runningBeta on state before calling this, since the dialog is created here.
    // The outcome is captured by value because fetch runs after this function has returned.
    // Messages to the user go to told instead of a box that would wait for an answer. The dialog
    // uses the fixture's members and must go before they do.
    std::unique_ptr<CVersionCheckDlg> dialog(FetchOutcome outcome) {
        state.running = {2, 9, 30};
        state.homePageAddress = "https://home.example/";
        CVersionCheckDlg::Services services;
        services.fetch = [outcome] { return outcome; };
        services.nowSec = [] { return int64_t{1'800'000'000}; };
        services.openLink = [this](const std::string& link) { opened.push_back(link); };
        services.tell = [this](const QString& text) { told.push_back(text); };
        auto made =
            std::make_unique<CVersionCheckDlg>(resources, state, profile, "Zentrel", services);
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(made->Create());
        return made;
    }

    // Gives null when the control has another type than T, so T must match the control in the
    // template.
    template <class T>
    T* control(CVersionCheckDlg& d, int id) {
        return qobject_cast<T*>(d.control(id));
    }

    SourceResources resources;
    FakeProfile profile;
    VersionState state;
    std::vector<std::string> opened;
    std::vector<QString> told;
};

TEST_F(CheckDialog, AFailedCheckShowsString27016AndChangesNothing) {
    auto d = dialog(FetchOutcome{FetchOutcome::Kind::NotFetched, {}, "no server"});
    d->OnCheckNow();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], resources.string(27016));
    // Without this the comparison above would also pass if the string were missing from the table
    // and both sides were empty.
    EXPECT_FALSE(told[0].isEmpty());
    EXPECT_EQ(profile.writes, 0);
    EXPECT_FALSE(control<QPushButton>(*d, 27318)->isEnabled());
}

// The message holds tags and a link to a local file. They must come back character for character,
// which would not happen if the control had read them as markup.
TEST_F(CheckDialog, ShowsTheFileAsPlainTextAndOpensOnlyWebLinks) {
    auto d = dialog(FetchOutcome{FetchOutcome::Kind::Fetched,
                                 "Version: 2 10 5\n"
                                 "NewVerMsg: <b>bold</b> <a href=\"file:///etc/passwd\">x</a>\n"
                                 "NewVerURL: file:///etc/passwd\n",
                                 {}});
    d->show();
    EXPECT_EQ(control<QLabel>(*d, 27315)->text(), "This is version 2.9.30.");
    EXPECT_EQ(d->windowTitle(), "Zentrel: version check");
    d->OnCheckNow();
    EXPECT_TRUE(told.empty());
    auto* newest = control<QLabel>(*d, 27316);
    EXPECT_EQ(newest->text(), "The newest version of Zentrel is 2.10.5.");
    EXPECT_EQ(newest->textFormat(), Qt::PlainText);
    EXPECT_EQ(control<QPlainTextEdit>(*d, 27317)->toPlainText(),
              "<b>bold</b> <a href=\"file:///etc/passwd\">x</a>");
    // The button is enabled by the successful check, not by the kind of link: pressing it opens
    // nothing for a file address, yet the dialog still closes as accepted.
    EXPECT_TRUE(control<QPushButton>(*d, 27318)->isEnabled());
    saveScreenshot(*d, "version-check-dialog");
    EXPECT_TRUE(opened.empty());
    d->OnLink();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

// The first file is newer than 2.9.30, so its NewVerURL is used and not its MessageURL. Both
// dialogs share one state, so the second file needs its own Version line to bring the newest
// version back from 2.10.5 to 2.9.30. That selects the message link, and "http:/x" with its 7
// characters is too short and gives way to the home page.
TEST_F(CheckDialog, LinkFollowsWhatWasShownAndShortLinksTakeTheHomePage) {
    auto newer = dialog(FetchOutcome{FetchOutcome::Kind::Fetched,
                                     "Version: 2 10 5\nNewVerURL: https://n.example/\n"
                                     "MessageURL: https://m.example/\n",
                                     {}});
    newer->OnCheckNow();
    newer->OnLink();
    auto same = dialog(
        FetchOutcome{FetchOutcome::Kind::Fetched, "Version: 2 9 30\nMessageURL: http:/x\n", {}});
    same->OnCheckNow();
    same->OnLink();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://n.example/", "https://home.example/"}));
}

struct IntervalCase {
    const char* text;
    bool accepted;
    // Also -1 for an accepted text that equals the current interval.
    int32_t stored;  // -1: nothing written
};

void PrintTo(const IntervalCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class CheckInterval : public CheckDialog, public ::testing::WithParamInterface<IntervalCase> {};

// The interval starts at 7, so the row "7" is accepted without a write. A refused text produces
// one message, keeps the 7 and writes nothing.
TEST_P(CheckInterval, AcceptsWholeDaysFrom0To365) {
    state.checkDays = 7;
    auto d = dialog(FetchOutcome{});
    EXPECT_EQ(control<QLineEdit>(*d, 27319)->text(), "7");
    control<QLineEdit>(*d, 27319)->setText(GetParam().text);
    EXPECT_EQ(d->OnOK(), GetParam().accepted);
    EXPECT_EQ(told.size(), GetParam().accepted ? 0u : 1u);
    if (GetParam().stored >= 0) {
        EXPECT_EQ(profile.intValue("VerCheckDays"), static_cast<uint32_t>(GetParam().stored));
        EXPECT_EQ(state.checkDays, GetParam().stored);
    } else {
        EXPECT_FALSE(profile.hasInt("VerCheckDays"));
        EXPECT_EQ(state.checkDays, 7);
    }
}

// Both ends of the range are accepted and the values just outside refused. An empty field is an
// error and not a 0, which would be a valid interval.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckInterval,
    ::testing::Values(IntervalCase{"0", true, 0}, IntervalCase{"365", true, 365},
                      IntervalCase{"7", true, -1}, IntervalCase{"366", false, -1},
                      IntervalCase{"-1", false, -1}, IntervalCase{"1.5", false, -1},
                      IntervalCase{"", false, -1}));

// The -1 lies outside the range that typed text must keep to, yet OnOK() accepts it without
// writing, because the field is not offered.
TEST_F(CheckDialog, ANegativeIntervalIsNotOfferedAndABetaSaysSo) {
    state.checkDays = -1;
    state.runningBeta = 3;
    auto d = dialog(FetchOutcome{});
    // The dialog must be shown first: children of a hidden window count as not visible, so the
    // checks below would pass whatever the dialog did.
    d->show();
    for (int id : {27319, 27329, 27330}) EXPECT_FALSE(d->control(id)->isVisible()) << id;
    EXPECT_EQ(control<QLabel>(*d, 27315)->text(), "This is version 2.9.30. Beta Test 3");
    EXPECT_TRUE(d->OnOK());
    EXPECT_EQ(profile.writes, 0);
}

}  // namespace
}  // namespace zentrel::versioncheck
