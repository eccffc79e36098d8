/*
 * Works the option pages of a real program session through their widgets, on a private X server
 * with a window manager, and reads the results from the settings, the collected messages, the
 * written files and a log of what the desktop was asked to open. The fixture's open() builds the
 * session from settings the test has filled in before. Commands go through the session's queue;
 * modal windows are answered by a polling timer that must be armed before the call that opens
 * them. The tests share the display, the application and the log.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "CoverPickDriver.h"
#include "EngineFakes.h"
#include "PrivateDisplay.h"
#include "TempFolder.h"
#include "app/SettingValues.h"
#include "app/SettingsPersistence.h"
#include "automation/AutomationCalls.h"
#include "automation/NoNotes.h"
#include "automation/ProgramAutomationPages.h"
#include "automation/SessionAutomationHost.h"
#include "hotkeys/HotKeyControl.h"
#include "media/FourCC.h"
#include "outside/ResourceIds.h"
#include "outside/ZenRes.h"
#include "registry/RegistryStore.h"
#include "session/ProgramSession.h"
#include "ui/AreaPicker.h"
#include "ui/CDlgFrameRateInfo.h"
#include "ui/CMyPropertyPage2.h"
#include "ui/CMyPropertyPage3.h"
#include "ui/CMyPropertyPage4.h"
#include "ui/HtmlHelp.h"

namespace zentrel {
namespace {

namespace fs = std::filesystem;

// One private X server with a window manager for the whole run, and the program's own
// resource library: the pages are the real ones, driven through their widgets.
struct Desktop {
    // The order of these members counts: folder comes from the display and openerLog from folder,
    // and members are initialized in the order they are declared.
    test::PrivateDisplay display{test::PrivateDisplay::WindowManager::Openbox};
    fs::path folder = display.folder();
    fs::path openerLog = folder / "opened.txt";
    QApplication* app = nullptr;

    // The environment has to be complete before the QApplication is made, because Qt reads the
    // display, the platform and the scale at that point. The string resources are loaded after it.
    Desktop() {
        // A handler of our own answers for the desktop and writes down what it was given.
        const fs::path bin = folder / "bin";
        fs::create_directories(bin);
        // The script adds its first argument as one line to the log. The stream is a temporary, so
        // the file is closed at the end of the statement, before it is made executable and run.
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\necho \"$1\" >> " << openerLog.string() << "\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        // The folder comes first in PATH, so this xdg-open is found before a system one in
        // /usr/bin.
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("ZENTREL_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
        // Empty values keep the desktop and the browser of the session that started the tests from
        // having a say in how files are opened.
        setenv("XDG_CURRENT_DESKTOP", "", 1);
        setenv("BROWSER", "", 1);
        if (const char* scale = std::getenv("ZENTREL_SHOT_SCALE")) {
            setenv("QT_SCALE_FACTOR", scale, 1);
        }
        static int argc = 1;
        static char name[] = "ui_pages_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        ZenRes::load(ZENTREL_BIN_DIR "/" + std::string(ZenRes::FileName));
    }
    // One line for each call of the handler since the process started, those of earlier tests
    // included, so a test compares with the count it took before. While no file exists the result
    // is empty.
    std::vector<std::string> opened() const {
        std::ifstream in(openerLog);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

Desktop& desktop() {
    static Desktop* d = new Desktop;
    return *d;
}

// Runs `action` on the next modal window of type T once it shows, from inside its loop.
template <class T>
void whenShown(std::function<void(T*)> action) {
    // The call that opens a modal window doesn't return until it is closed, so the timer is
    // started first and ticks inside the window's own loop. If no such window comes, it goes on
    // polling.
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        // Derived types match as well: asked for QDialog, this takes whichever dialog is modal at
        // the time.
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible()) return;
        // Stopped before the action runs, since an action may wait in a loop of its own, where
        // another tick would run it a second time. The timer is deleted later because its own
        // signal is still being delivered.
        poll->stop();
        poll->deleteLater();
        action(window);
    });
    poll->start();
}

// The main window of a session recording the private display.
class LiveDialog : public ::testing::Test {
protected:
    LiveDialog() {
        desktop();
        settings.applyDefaults(dir.text());
        settings.WinX = 10;
        settings.WinY = 10;
        settings.WndHide = toInt(WndHideMode::Leave);
        settings.Width = 160;
        settings.Height = 120;
        settings.IncFilename = 0;
        settings.AVIFileName = (dir.path() / "take.avi").string();
    }
    // A test that ends early may leave a recording running. OnStart is start and stop in one, so
    // it is called only when the state isn't idle; session is null when open() was not reached.
    ~LiveDialog() override {
        if (session && dialog().recordState() != engine::RecordingState::Idle) dialog().OnStart();
    }
    // Settings and picker have to be in place before this call. The command line is applied first,
    // then the recorder is built, and only then is the dialog created and shown. An ASSERT that
    // fails here leaves only this function, not the calling test.
    void open() {
        ProgramSession::Environment environment{settings, resources};
        environment.recordOnDisplay = true;
        // The session's messages end up in this list as text; an empty list is how the tests see
        // that nothing was refused or failed.
        environment.messageSink = [this](const std::string& text) { messages.push_back(text); };
        environment.areaPicker = picker;
        session = std::make_unique<ProgramSession>(environment);
        ASSERT_FALSE(session->applyCommandLine({}));
        session->buildRecorder();
        ASSERT_TRUE(dialog().Create());
        dialog().show();
        // Focus and typed keys need an active window, and the window manager activates it some
        // time after show().
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog()));
    }
    CZentrelDlg& dialog() { return session->dialog(); }
    QTabWidget* tabs() { return dialog().findChild<QTabWidget*>("1065"); }
    void showPage(OptionPageForm* page) {
        tabs()->setCurrentWidget(page);
        QApplication::processEvents();
    }
    // Types into a field of a page and moves the focus on to another field, as a user does.
    void typeAndLeave(OptionPageForm* page, int32_t id, const QString& text) {
        showPage(page);
        auto* field = page->control<QLineEdit>(id);
        ASSERT_NE(field, nullptr);
        field->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        field->selectAll();
        // Typing an empty text would send no key at all and leave the selected text in the field,
        // so it is deleted instead.
        if (text.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Delete);
        } else {
            QTest::keyClicks(field, text);
        }
        // Tab takes the focus away from the field, which is the moment the page checks and stores
        // the text.
        QTest::keyClick(field, Qt::Key_Tab);
        QApplication::processEvents();
    }
    // Sends the command through the queue without a click and handles it before returning. A
    // command that waits on a modal window therefore returns only when that window is closed.
    void command(int id) {
        session->queue().post(
            WindowMessage{WindowId::MainDialog, msg::WM_COMMAND, uintptr_t(id), 0});
        session->queue().dispatchPending();
    }

    test::TempFolder dir;
    DialogResources resources;
    RecordingSettings settings;
    std::vector<std::string> messages;
    AreaPicker* picker = nullptr;  // none: the session's own
    // Declared last and so destroyed first: the session works on the settings and resources above,
    // and its message sink writes to messages.
    std::unique_ptr<ProgramSession> session;
};

// --- item 4: the validation edge cases, one row each ----------------------------------------

struct FieldCase {
    const char* name;
    OptionPage page;
    int32_t field;
    const char* typed;
    const char* setting;  // the setting it edits
    int32_t before;       // the setting's value before (x1000 for rates)
    bool refused;         // a message and the focus back, the setting unchanged
    const char* message;  // part of the message when refused
    int32_t after;        // the stored value when taken (x1000 for rates)
    const char* shown;    // what the field shows afterwards
};

std::ostream& operator<<(std::ostream& out, const FieldCase& c) {
    return out << c.name;
}

class FieldValidation : public LiveDialog, public ::testing::WithParamInterface<FieldCase> {};

OptionPageForm* pageOf(CZentrelDlg& d, OptionPage page) {
    if (page == OptionPage::ScreenArea) return d.screenAreaPage();
    if (page == OptionPage::AviFile) return d.aviFilePage();
    return d.soundPage();
}

// Rates are brought to whole thousandths, the form FieldCase uses: 12.5 becomes 12500. The name
// has to be one findSetting knows, as the result is used straight away.
int32_t settingValue(const RecordingSettings& s, const char* name) {
    const SettingDescriptor* d = findSetting(name);
    if (d->kind == SettingKind::Rate) return int32_t(readRate(s, *d) * 1000);
    return readInteger(s, *d);
}

TEST_P(FieldValidation, StoresGoodValuesAndRefusesBadOnesNamingTheField) {
    const FieldCase& c = GetParam();
    // With this on, a size is stored as a multiple of 4, which the Width rows rely on.
    settings.SizeMult4 = 1;
    const SettingDescriptor* setting = findSetting(c.setting);
    if (setting->kind == SettingKind::Rate) {
        // A rate of 10000 in the table is written as 10.0. This happens before open(), so the page
        // starts out showing it.
        writeRate(settings, *setting, c.before / 1000.0);
    } else {
        writeInteger(settings, *setting, c.before);
    }
    open();
    OptionPageForm* page = pageOf(dialog(), c.page);
    typeAndLeave(page, c.field, c.typed);
    auto* field = page->control<QLineEdit>(c.field);
    // Refused means one message, the focus back in the field and the old value kept; the typed
    // text also stays in the field.
    if (c.refused) {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_EQ(settingValue(settings, c.setting), c.before);
    } else {
        // The part after << is evaluated only when the check fails, so messages[0] is read only if
        // there is a message.
        EXPECT_TRUE(messages.empty()) << messages[0];
        EXPECT_EQ(settingValue(settings, c.setting), c.after);
    }
    EXPECT_EQ(field->text().toStdString(), c.shown);
}

constexpr auto Area = OptionPage::ScreenArea;
constexpr auto Avi = OptionPage::AviFile;
// The rows sit on the edges of the ranges: 101 is refused for KeyFrames and 0 taken, while
// CursFrame refuses 0 and takes 100. 4294967296 is 2 to the 32nd and would become 0 if cut to 32
// bits. 322 lies halfway between two multiples of 4 and goes down to 320; 323 goes up to 324. In
// refused rows the after value is not read. The names become parts of test names, so they hold
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldValidation,
    ::testing::Values(
        FieldCase{"KeyFrames101", Avi, 1025, "101", "KeyFrames", 100, true,
                  "Key frame every (frames): enter a whole number from 0 to 100", 0, "101"},
        FieldCase{"KeyFrames0", Avi, 1025, "0", "KeyFrames", 100, false, "", 0, "0"},
        FieldCase{"CursFrame0", Avi, 1033, "0", "CursFrame", 5, true, "from 1 to 100", 0, "0"},
        FieldCase{"CursFrame100", Avi, 1033, "100", "CursFrame", 5, false, "", 100, "100"},
        FieldCase{"KeyFramesJunk", Avi, 1025, "12abc", "KeyFrames", 100, true, "from 0 to 100", 0,
                  "12abc"},
        FieldCase{"KeyFramesEmpty", Avi, 1025, "", "KeyFrames", 100, true, "from 0 to 100", 0, ""},
        FieldCase{"QualityHuge", Avi, 1026, "99999999999999999999", "Compress", 75, true,
                  "from 0 to 100", 0, "99999999999999999999"},
        FieldCase{"Width322", Area, 1025, "322", "Width", 160, false, "", 320, "320"},
        FieldCase{"Width323", Area, 1025, "323", "Width", 160, false, "", 324, "324"},
        FieldCase{"HeightHuge", Area, 1026, "4294967296", "Height", 120, true,
                  "Height: enter a whole number.", 0, "4294967296"},
        FieldCase{"LeftNegative", Area, 1023, "-40", "StartX", 0, false, "", -40, "-40"},
        FieldCase{"CaptureRateJunk", Avi, 1021, "ten", "FPS", 10000, true,
                  "Capture (frames per second): enter a number", 0, "ten"},
        FieldCase{"CaptureRateFraction", Avi, 1021, "12.5", "FPS", 10000, false, "", 12500,
                  "12.5"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- item 4: the other rows and rules of the pages -------------------------------------------

TEST_F(LiveDialog, TheCaptureRateIsCopiedAndAnUnequalPlaybackRateTurnsSoundOff) {
    settings.RecSound = 1;
    open();
    auto* avi = dialog().aviFilePage();
    auto* sound = dialog().soundPage();
    typeAndLeave(avi, 1021, "15");
    EXPECT_EQ(avi->control<QLineEdit>(1023)->text(), "15");
    EXPECT_EQ(settings.FPS, 15.0);
    EXPECT_EQ(settings.FPSPlay, 15.0);
    EXPECT_TRUE(avi->control<QCheckBox>(1024)->isChecked());
    EXPECT_FALSE(sound->control(1084)->isVisibleTo(sound));

    // In this direction nothing is copied: 15 captured and 12 played differ, so sound is switched
    // off and its box disabled on both pages.
    typeAndLeave(avi, 1023, "12");
    EXPECT_EQ(settings.FPSPlay, 12.0);
    for (OptionPageForm* page :
         {static_cast<OptionPageForm*>(avi), static_cast<OptionPageForm*>(sound)}) {
        EXPECT_FALSE(page->control<QCheckBox>(1024)->isChecked());
        EXPECT_FALSE(page->control<QCheckBox>(1024)->isEnabled());
    }
    EXPECT_TRUE(sound->control(1084)->isVisibleTo(sound));
    EXPECT_EQ(settings.RecSound, 0);
}

TEST_F(LiveDialog, RefreshShowsOddStoredValuesAsThePagesHaveThem) {
    settings.SoundSampRate = 16000;
    settings.WndHide = 1234;
    open();
    EXPECT_TRUE(dialog().soundPage()->control<QRadioButton>(1073)->isChecked());
    // The hide mode is a button's id; 1234 belongs to none of the four, and the refresh puts 1048
    // in the setting as well.
    EXPECT_EQ(settings.WndHide, 1048);
    EXPECT_TRUE(dialog().screenAreaPage()->control<QRadioButton>(1048)->isChecked());
}

TEST_F(LiveDialog, EveryButtonEditsItsSettingAndTheSettingsSurviveARestart) {
    open();
    auto click = [&](OptionPageForm* page, int id) {
        showPage(page);
        // Radio buttons and check boxes take clicks on their box and text only.
        auto* button = page->control<QAbstractButton>(id);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    };
    auto* area = dialog().screenAreaPage();
    click(area, 1050);
    click(area, 1076);  // default on: off now
    click(area, 1077);
    click(area, 1111);
    typeAndLeave(area, 1023, "24");
    typeAndLeave(area, 1024, "36");
    typeAndLeave(area, 1025, "200");
    typeAndLeave(area, 1026, "100");
    auto* avi = dialog().aviFilePage();
    click(avi, 1022);
    click(avi, 1024);
    // Also sets the playback rate to 20. Equal rates keep the sound chosen just before switched
    // on, which the check of RecSound below depends on.
    typeAndLeave(avi, 1021, "20");
    typeAndLeave(avi, 1025, "30");
    typeAndLeave(avi, 1026, "60");
    typeAndLeave(avi, 1033, "3");
    const QString name = QString::fromStdString((dir.path() / "other.avi").string());
    typeAndLeave(avi, 1020, name);
    auto* sound = dialog().soundPage();
    click(sound, 1070);
    click(sound, 1072);
    ASSERT_TRUE(messages.empty()) << messages[0];

    SettingsPersistence(settings, RegistryStore::processStore()).SaveState();
    // A fresh object takes the place of the restarted program: it gets its defaults and then only
    // what the registry store holds. The store lies under the private folder set in Desktop.
    RecordingSettings again;
    again.applyDefaults("");
    SettingsPersistence(again, RegistryStore::processStore()).LoadState();
    EXPECT_EQ(again.WndHide, 1050);
    EXPECT_EQ(again.ShowRect, 0);
    EXPECT_EQ(again.BlinkRect, 1);
    EXPECT_EQ(again.UseLayeredCapture, 1);
    EXPECT_EQ(again.StartX, 24);
    EXPECT_EQ(again.StartY, 36);
    EXPECT_EQ(again.Width, 200);
    EXPECT_EQ(again.Height, 100);
    EXPECT_EQ(again.IncFilename, 1);
    EXPECT_EQ(again.RecSound, 1);
    EXPECT_EQ(again.FPS, 20.0);
    EXPECT_EQ(again.FPSPlay, 20.0);
    EXPECT_EQ(again.KeyFrames, 30);
    EXPECT_EQ(again.Compress, 60);
    EXPECT_EQ(again.CursFrame, 3);
    EXPECT_EQ(again.AVIFileName, name.toStdString());
    EXPECT_EQ(again.SoundSampSize, 16);
    EXPECT_EQ(again.SoundSampRate, 22050);
}

TEST_F(LiveDialog, DefaultsLeaveExactlyOneButtonOfEachGroupOn) {
    settings.WndHide = 1049;
    settings.SoundSampSize = 16;
    settings.SoundSampRate = 44100;
    open();
    // Armed before the command, which blocks in the question box until Yes is clicked.
    whenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    command(CZentrelDlg::DefaultsButtonId);
    EXPECT_EQ(settings.WndHide, 1048);
    // Counts the buttons that are on. Exactly 1 rules out both an empty group and two buttons left
    // on after the reset.
    auto countOn = [](OptionPageForm* page, std::initializer_list<int> ids) {
        int on = 0;
        for (int id : ids) on += page->control<QRadioButton>(id)->isChecked() ? 1 : 0;
        return on;
    };
    EXPECT_EQ(countOn(dialog().screenAreaPage(), {1047, 1048, 1049, 1050}), 1);
    EXPECT_TRUE(dialog().screenAreaPage()->control<QRadioButton>(1048)->isChecked());
    EXPECT_EQ(countOn(dialog().soundPage(), {1069, 1070}), 1);
    EXPECT_EQ(countOn(dialog().soundPage(), {1074, 1071, 1072, 1073}), 1);
    EXPECT_TRUE(dialog().soundPage()->control<QRadioButton>(1071)->isChecked());
}

TEST_F(LiveDialog, AFileChosenWithoutExtensionIsStoredAsTypedAndAMissingFolderIsRefused) {
    open();
    auto* avi = dialog().aviFilePage();
    showPage(avi);
    whenShown<QFileDialog>([this](QFileDialog* files) {
        files->selectFile(QString::fromStdString((dir.path() / "mytake").string()));
        // QFileDialog declares accept() protected; through QDialog it is public, and the virtual
        // call still runs the file dialog's own version.
        static_cast<QDialog*>(files)->accept();
    });
    QTest::mouseClick(avi->control<QPushButton>(1027), Qt::LeftButton);
    EXPECT_EQ(settings.AVIFileName, (dir.path() / "mytake").string());
    EXPECT_EQ(avi->control<QLineEdit>(1020)->text().toStdString(), settings.AVIFileName);

    typeAndLeave(avi, 1020, QString::fromStdString((dir.path() / "no/such/x.avi").string()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("does not exist"), std::string::npos);
    EXPECT_EQ(settings.AVIFileName, (dir.path() / "mytake").string());
}

// --- item 5: the compressor list and a configuration the next recording uses ----------------

std::string run(const std::string& command) {
    // Collects the command's standard output, read in pieces of up to 255 characters and joined,
    // so longer lines come out whole. If the pipe can't be opened the result is empty. pclose
    // waits for the command to end.
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST_F(LiveDialog, TheCompressorListAndAConfigurationTheNextRecordingUses) {
    open();
    auto* avi = dialog().aviFilePage();
    const auto entries = avi->compressorEntries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.front().code, 0u);
    EXPECT_EQ(entries.back().code, makeFourCC("DIB "));
    EXPECT_EQ(entries.back().description, ZenRes::string(135));
    EXPECT_EQ(entries.front().description, ZenRes::string(134));
    // The ones between are the service's, each once, in its order.
    for (size_t i = 1; i + 1 < entries.size(); ++i) {
        // Both bounds leave out the last entry, and i starts after the first: of five entries only
        // 1, 2 and 3 are compared with each other.
        for (size_t j = i + 1; j + 1 < entries.size(); ++j)
            EXPECT_NE(entries[i].code, entries[j].code);
    }
    auto* configure = avi->control<QPushButton>(1092);
    avi->selectCompressorEntry(0);
    EXPECT_FALSE(configure->isEnabled());
    avi->selectCompressorEntry(int(entries.size()) - 1);
    EXPECT_FALSE(configure->isEnabled());
    int h264 = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].code == makeFourCC("H264")) h264 = int(i);
    }
    if (h264 < 0) GTEST_SKIP() << "no H.264 encoder in this build of libavcodec";
    avi->selectCompressorEntry(h264);
    EXPECT_EQ(settings.Compressor, makeFourCC("H264"));
    ASSERT_TRUE(configure->isEnabled());

    bool configured = false;
    whenShown<QDialog>([&](QDialog* config) {
        // The dialog is accepted even if it has no profile field; otherwise its loop would never
        // end and the test would hang instead of failing on configured.
        auto* profile = config->findChild<QLineEdit*>("profile");
        if (profile) {
            profile->setText("baseline");
            configured = true;
        }
        config->accept();
    });
    QTest::mouseClick(configure, Qt::LeftButton);
    ASSERT_TRUE(configured);

    command(1000);
    // Frames are captured while qWaitFor runs the event loop. Waiting for five of them gives
    // ffprobe a stream to read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->recorder()->frameCount() >= 5; }, 10000));
    command(1000);
    ASSERT_TRUE(messages.empty()) << messages[0];
    // Asks ffprobe about the written file, so the check covers what reached the encoder and not
    // only the stored setting. Looking for Baseline as a part also accepts a name such as
    // Constrained Baseline.
    const std::string probed =
        run("ffprobe -v error -select_streams v:0 -show_entries "
            "stream=codec_name,profile -of default=nw=1 '" +
            settings.AVIFileName + "'");
    EXPECT_NE(probed.find("codec_name=h264"), std::string::npos) << probed;
    EXPECT_NE(probed.find("Baseline"), std::string::npos) << probed;
}

// --- item 6: the frame-rate dialog after an aborted recording that was to end the program ----

TEST(FrameRateReport, AnAbortedRecordingShowsItBeforeTheEndAndItsHelpOpensTwice) {
    Desktop& d = desktop();
    test::TempFolder dir;
    DialogResources resources;
    RecordingSettings settings;
    settings.applyDefaults(dir.text());
    settings.WndHide = toInt(WndHideMode::Leave);
    settings.IncFilename = 0;
    settings.Width = 16;
    settings.Height = 16;
    settings.Compressor = FourCCDib;
    settings.AVIFileName = (dir.path() / "fast.avi").string();
    engine::test::FakePlatform platform;
    ProgramSession::Environment environment{settings, resources};
    environment.platform = &platform;
    ProgramSession session(environment);
    ASSERT_FALSE(session.applyCommandLine({}));
    settings.ExitAfterRecording = 1;
    session.buildRecorder();
    CZentrelDlg& dialog = session.dialog();
    // The pages installed beside the program, as the build puts them there.
    dialog.setHelpFolder(ZENTREL_BIN_DIR "/help");
    ASSERT_TRUE(dialog.Create());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The log is shared with earlier tests, so only the growth from here on counts.
    const size_t openedBefore = d.opened().size();
    bool finished = false;
    QObject::connect(&dialog, &QDialog::finished, [&] { finished = true; });

    session.queue().post(WindowMessage{WindowId::MainDialog, msg::WM_COMMAND, 1000, 0});
    session.queue().dispatchPending();
    ASSERT_EQ(dialog.recordState(), engine::RecordingState::Recording);
    // The writer never runs between the ticks: the ring fills, the drops win, the tick aborts.
    for (int i = 0; i < 200 && platform.timerSource.fire(); ++i) {
    }

    bool shown = false;
    // Starts as true so that the check below also fails if the report never comes.
    bool finishedWhenShown = true;
    size_t openedByHelp = 0;
    int32_t loads = 0;
    whenShown<CDlgFrameRateInfo>([&](CDlgFrameRateInfo* report) {
        shown = true;
        finishedWhenShown = finished;
        auto* help = report->findChild<QPushButton*>("1118");
        QTest::mouseClick(help, Qt::LeftButton);
        QTest::mouseClick(help, Qt::LeftButton);
        (void)QTest::qWaitFor([&] { return d.opened().size() >= openedBefore + 2; }, 5000);
        // The handler is a separate process that writes its line later, hence the wait before
        // counting. Two clicks give two openings, while loadCount stays at 1.
        openedByHelp = d.opened().size() - openedBefore;
        loads = dialog.help().loadCount();
        report->findChild<QPushButton*>("1")->click();
    });
    (void)QTest::qWaitFor(
        [&] {
            // Empties the queue on every poll, so what the abort posted is handled while Qt's own
            // events go on.
            session.queue().dispatchPending();
            return finished;
        },
        10000);
    EXPECT_TRUE(shown);
    // Taken when the report came up: the dialog had not finished yet, so the report is shown
    // before the program ends.
    EXPECT_FALSE(finishedWhenShown);
    EXPECT_TRUE(finished);
    EXPECT_EQ(openedByHelp, 2u);
    EXPECT_EQ(loads, 1);
    const auto opened = d.opened();
    ASSERT_GE(opened.size(), 2u);
    EXPECT_NE(opened.back().find("/help/Performance_Tips.html"), std::string::npos)
        << opened.back();
}

// --- item 7: every tab and the frame-rate dialog at the default settings ---------------------
// Every control shows whole (at least its preferred size, inside its window). With
// ZENTREL_SCREENSHOT_DIR set the pictures are written there, to be looked at; run with
// ZENTREL_SHOT_SCALE=2 for the doubled scale.
TEST_F(LiveDialog, EveryTabAndTheFrameRateDialogShowTheirControlsWhole) {
    open();
    const char* folder = std::getenv("ZENTREL_SCREENSHOT_DIR");
    // Looks at named buttons, labels, line edits and combo boxes that are visible in the window,
    // and skips other widgets. Each must lie inside the window and be no smaller than its minimum
    // size hint, below which its content may be cut.
    auto checkWhole = [](QWidget* window) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window) || w->objectName().isEmpty()) continue;
            if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w) &&
                !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w)) {
                continue;
            }
            // Controls can sit in nested pages with coordinates of their own, so the position is
            // mapped to the window before the comparison.
            const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << w->objectName().toStdString();
            const QSize wanted = w->minimumSizeHint();
            EXPECT_GE(w->width(), wanted.width()) << w->objectName().toStdString();
            EXPECT_GE(w->height(), wanted.height()) << w->objectName().toStdString();
        }
    };
    for (int i = 0; i < tabs()->count(); ++i) {
        tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        checkWhole(&dialog());
        if (folder) {
            dialog().grab().save(QString("%1/tab%2.png").arg(folder).arg(i));
        }
    }
    engine::FrameRateReport report{25, 30, 70, 4, 7.5};
    whenShown<CDlgFrameRateInfo>([&](CDlgFrameRateInfo* shown) {
        checkWhole(shown);
        if (folder) shown->grab().save(QString("%1/framerate.png").arg(folder));
        shown->accept();
    });
    CDlgFrameRateInfo info(resources, dialog().help(), &dialog());
    ASSERT_TRUE(info.create(report));
    info.exec();
}

}  // namespace
}  // namespace zentrel

namespace zentrel {
namespace {

// --- the pick buttons and automation, through the pages -------------------------------------

// Answers a pick with a fixed rectangle and notes what the hot keys were doing meanwhile.
class ScriptedPicker : public AreaPicker {
public:
    std::function<bool()> keysRegistered;
    std::optional<Rect> answer;
    std::vector<std::pair<bool, bool>> picks;  // (window pick, keys registered during it)

    std::optional<Rect> PickRectangle() override { return pick(false); }
    std::optional<Rect> PickWindow() override { return pick(true); }

private:
    // Both kinds of pick end here. The state of the keys is read during the pick itself, so it
    // shows whether the caller had given them up by then. An empty answer stands for a cancelled
    // pick, and without keysRegistered false is noted.
    std::optional<Rect> pick(bool window) {
        picks.emplace_back(window, keysRegistered && keysRegistered());
        return answer;
    }
};

TEST_F(LiveDialog, ThePickButtonsGiveTheKeysUpAndStoreTheRoundedArea) {
    ScriptedPicker scripted;
    // open() hands the pointer to the session, so it has to be set before.
    picker = &scripted;
    open();
    hotkeys::HotKeyControl* keys = dialog().hotKeys();
    ASSERT_NE(keys, nullptr);
    scripted.keysRegistered = [keys] { return keys->registrar().registered(); };
    // The keys are registered some time after the window opens; without the wait the check during
    // the pick would pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->registrar().registered(); }, 15000));
    auto* area = dialog().screenAreaPage();
    showPage(area);

    // A 333 x 201 window at (10, 20) with SizeMult4 on.
    scripted.answer = Rect{10, 20, 343, 221};
    QTest::mouseClick(area->control<QPushButton>(CMyPropertyPage2::PickWindowButton),
                      Qt::LeftButton);
    ASSERT_EQ(scripted.picks.size(), 1u);
    EXPECT_TRUE(scripted.picks[0].first);
    // The second value is from the moment of the pick; the next check shows that the keys are back
    // once it is over.
    EXPECT_FALSE(scripted.picks[0].second) << "the hot keys stayed registered during the pick";
    EXPECT_TRUE(keys->registrar().registered());
    EXPECT_EQ(settings.StartX, 10);
    EXPECT_EQ(settings.StartY, 20);
    // 343 - 10 = 333 and 221 - 20 = 201, brought to multiples of 4: 332 and 200.
    EXPECT_EQ(settings.Width, 332);
    EXPECT_EQ(settings.Height, 200);
    EXPECT_EQ(area->control<QLineEdit>(CMyPropertyPage2::WidthField)->text(), "332");
    EXPECT_EQ(area->control<QLineEdit>(CMyPropertyPage2::HeightField)->text(), "200");
    // The window manager restores the minimized window in its own time, so this is waited for
    // rather than read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog().isMinimized(); }, 15000));

    // Cancelled: nothing changes, and keys turned off by automation stay off afterwards.
    dialog().setHotKeysDisabled(true);
    scripted.answer.reset();
    QTest::mouseClick(area->control<QPushButton>(CMyPropertyPage2::PickRectangleButton),
                      Qt::LeftButton);
    ASSERT_EQ(scripted.picks.size(), 2u);
    EXPECT_FALSE(scripted.picks[1].first);
    EXPECT_FALSE(keys->registrar().registered());
    EXPECT_EQ(settings.Width, 332);
    EXPECT_EQ(settings.StartX, 10);
    EXPECT_TRUE(messages.empty()) << messages[0];
}

TEST_F(LiveDialog, AutomationSettersRefreshTheirPageAndItsListAndConfigureAreThePages) {
    open();
    ProgramAutomationPages pages(*session);
    NoNotes notes;
    SessionAutomationHost host(*session, pages, notes);
    AutomationCalls calls(host);
    auto* area = dialog().screenAreaPage();
    auto* avi = dialog().aviFilePage();

    calls.set(*findProperty("StartX"), int32_t{77});
    EXPECT_EQ(area->control<QLineEdit>(CMyPropertyPage2::LeftField)->text(), "77");
    // The refresh rounds the size as the page does.
    calls.set(*findProperty("Width"), int32_t{322});
    EXPECT_EQ(settings.Width, 320);
    EXPECT_EQ(area->control<QLineEdit>(CMyPropertyPage2::WidthField)->text(), "320");
    calls.set(*findProperty("KeyFrames"), int32_t{42});
    EXPECT_EQ(avi->control<QLineEdit>(CMyPropertyPage3::KeyFramesField)->text(), "42");

    // The list is the page's own, entry by entry, and nothing past its end.
    const auto entries = avi->compressorEntries();
    ASSERT_GE(entries.size(), 2u);
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto entry = pages.compressorEntry(int32_t(i));
        ASSERT_TRUE(entry) << i;
        EXPECT_EQ(entry->code, entries[i].code) << i;
        EXPECT_EQ(entry->text, entries[i].description) << i;
    }
    EXPECT_FALSE(pages.compressorEntry(int32_t(entries.size())));
    EXPECT_FALSE(pages.compressorEntry(-1));

    // A code the list lacks stays the setting; the list shows the automatic choice.
    calls.set(*findProperty("Compressor"), std::string("ZZZZ"));
    EXPECT_EQ(settings.Compressor, makeFourCC("ZZZZ"));
    EXPECT_EQ(avi->control<QComboBox>(CMyPropertyPage3::CompressorList)->currentIndex(), 0);
    // The list stands on the automatic choice, which has no configuration, so the call reports
    // false without opening a dialog.
    EXPECT_FALSE(pages.configureCompressor(0));

    int h264 = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].code == makeFourCC("H264")) h264 = int(i);
    }
    if (h264 < 0) GTEST_SKIP() << "no H.264 encoder in this build of libavcodec";
    calls.set(*findProperty("Compressor"), std::string("H264"));
    EXPECT_EQ(avi->control<QComboBox>(CMyPropertyPage3::CompressorList)->currentIndex(), h264);
    bool shown = false;
    whenShown<QDialog>([&](QDialog* config) {
        shown = true;
        config->reject();
    });
    EXPECT_TRUE(pages.configureCompressor(0));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages.empty()) << messages[0];
}

// --- the main window on the window manager: the state table, the tabs' help, its place ------

QImage iconImage(const QIcon& icon) {
    // Images compare equal only in the same size and format, so both sides are brought to 32 x 32
    // and ARGB32.
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(LiveDialog, TheStateTableRowByRowAndPlayOpensTheLastRecording) {
    open();
    struct Row {
        int command;  // 0: the row the window opens with
        int title;
        int start;
        int pause;
        int icon;
        bool idle;  // Play and the pages enabled
    };
    // Each row starts from the state the row before left, so their order can't be changed: the
    // same command 1001 pauses in the third row and resumes in the fourth.
    const Row rows[] = {
        {0, 148, 124, 127, IconId::Idle, true},
        {1000, 149, 123, 125, IconId::Recording, false},
        {1001, 150, 123, 126, IconId::Paused, false},
        {1001, 149, 123, 125, IconId::Recording, false},
        {1000, 148, 124, 127, IconId::Idle, true},
    };
    std::vector<QImage> icons;
    for (const Row& row : rows) {
        SCOPED_TRACE("after command " + std::to_string(row.command) + ", title " +
                     std::to_string(row.title));
        if (row.command != 0) command(row.command);
        EXPECT_EQ(dialog().windowTitle().toStdString(), ZenRes::string(row.title));
        EXPECT_EQ(dialog().buttonText(1000).toStdString(), ZenRes::string(row.start));
        EXPECT_EQ(dialog().buttonText(1001).toStdString(), ZenRes::string(row.pause));
        EXPECT_EQ(dialog().findChild<QPushButton*>("1002")->isEnabled(), row.idle);
        for (int i = 0; i < tabs()->count(); ++i) {
            EXPECT_EQ(tabs()->widget(i)->isEnabled(), row.idle) << "tab " << i;
        }
        const QImage shown = iconImage(dialog().windowIcon());
        EXPECT_FALSE(shown.isNull());
        EXPECT_EQ(shown, iconImage(resources.icon(row.icon)));
        icons.push_back(shown);
        // Only the row that starts the recording waits, the last row having the same command but
        // being idle. Two frames give the file something to play later.
        if (row.command == 1000 && !row.idle) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return session->recorder()->frameCount() >= 2; }, 10000));
        }
    }
    // Three states, three icons.
    EXPECT_NE(icons[0], icons[1]);
    EXPECT_NE(icons[1], icons[2]);
    EXPECT_NE(icons[0], icons[2]);
    ASSERT_TRUE(messages.empty()) << messages[0];

    // Play hands the recording just made to the desktop's handler.
    ASSERT_TRUE(fs::is_regular_file(settings.AVIFileName));
    const size_t before = desktop().opened().size();
    command(1002);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop().opened().size() > before; }, 15000));
    EXPECT_EQ(desktop().opened().back(), fs::absolute(settings.AVIFileName).string());
}

TEST_F(LiveDialog, HelpFollowsThePageShownAfterTabsWereTakenAway) {
    open();
    dialog().setHelpFolder(ZENTREL_BIN_DIR "/help");
    // Shows the tab, sends the help command and returns the name of the page that reached the
    // desktop's handler. When none comes in time, a text is returned that equals no page name, so
    // the comparison fails with a readable result.
    auto helpFor = [&](int tab) {
        dialog().ActivateTab(tab);
        const size_t before = desktop().opened().size();
        command(CZentrelDlg::HelpCommandId);
        if (!QTest::qWaitFor([&] { return desktop().opened().size() > before; }, 15000)) {
            return std::string("(nothing opened)");
        }
        return fs::path(desktop().opened().back()).filename().string();
    };
    EXPECT_EQ(helpFor(0), "Screen_Area.html");
    EXPECT_EQ(helpFor(2), "AVI_File_Options.html");
    // Without Screen_Area and Hot_Keys, the first tab is AVI_File_Options and the third
    // Other_Options.
    dialog().DeleteTab(0);
    // The first call moved Hot_Keys to position 0, so the same position is taken away again.
    dialog().DeleteTab(0);
    ASSERT_EQ(tabs()->count(), 3);
    EXPECT_EQ(helpFor(0), "AVI_File_Options.html");
    EXPECT_EQ(helpFor(2), "Other_Options.html");
    dialog().RestoreAllTabs();
    EXPECT_EQ(helpFor(1), "Hot_Keys.html");
}

struct PlaceCase {
    const char* name;
    int32_t winX;
    int32_t winY;
};

std::ostream& operator<<(std::ostream& out, const PlaceCase& c) {
    return out << c.name;
}

class WindowPlace : public LiveDialog, public ::testing::WithParamInterface<PlaceCase> {};

// The saved corner is the frame's: far right on a small screen it comes back to the edge, a
// value below -499 leaves the place to the window manager, and the close saves the frame's
// corner where the window manager has it.
TEST_P(WindowPlace, TheSavedCornerIsFittedAndTheCloseSavesTheFramesCorner) {
    const PlaceCase& c = GetParam();
    settings.WinX = c.winX;
    settings.WinY = c.winY;
    open();
    // Framed and placed: Qt has the frame's geometry once the window manager has told it, which
    // on a loaded machine can take a while. The widget keeps the frame it last computed until
    // the window next moves or resizes, and the window manager may set its frame extents after
    // that; the window's own handle reads them afresh.
    QWindow* window = dialog().windowHandle();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->frameGeometry().size() != window->geometry().size(); }, 15000));
    const QRect desktopArea = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (c.winX >= 0) {
        // A corner of 5000 is pulled back to the desktop width less the window's width; 240 stays
        // as long as it is the smaller of the two.
        EXPECT_EQ(frame.x(), std::min(c.winX, desktopArea.width() - dialog().width()));
        EXPECT_EQ(frame.y(), c.winY);
    } else {
        // The window manager chooses the place, so all that can be asked is that the frame meets
        // the desktop.
        EXPECT_TRUE(desktopArea.intersects(frame)) << frame.x() << "," << frame.y();
    }
    const QPoint corner = frame.topLeft();
    command(1113);
    EXPECT_EQ(settings.WinX, corner.x());
    EXPECT_EQ(settings.WinY, corner.y());
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowPlace,
                         ::testing::Values(PlaceCase{"PulledBackFromTheRight", 5000, 100},
                                           PlaceCase{"TheWindowManagersPlace", -500, -500},
                                           PlaceCase{"WhereItWasLeft", 240, 130}),
                         [](const auto& info) { return std::string(info.param.name); });

// The status line's pattern for the resource's format: elapsed, written, dropped, size.
QRegularExpression liveLine(int id) {
    QString pattern = QRegularExpression::escape(QString::fromStdString(ZenRes::string(id)));
    pattern.replace(QStringLiteral("\\%s"), QStringLiteral("(.+)"));
    pattern.replace(QStringLiteral("\\%d"), QStringLiteral("(\\d+)"));
    return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
}

TEST_F(LiveDialog, TheStatusLineFollowsTheRecordingAndTheResultLineReplacesIt) {
    open();
    const QRegularExpression recording = liveLine(StringId::LiveStatusRecording);
    const QRegularExpression paused = liveLine(StringId::LiveStatusPaused);
    ASSERT_TRUE(recording.isValid()) << recording.pattern().toStdString();
    // The groups are read by number below, so a format with other placeholders has to fail here.
    ASSERT_EQ(recording.captureCount(), 4) << recording.pattern().toStdString();
    command(1000);
    QRegularExpressionMatch match;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits for a line with at least 3 frames and a size other than zero bytes, as the
            // first lines may still show none.
            match = recording.match(dialog().statusText());
            return match.hasMatch() && match.captured(2).toInt() >= 3 &&
                   match.captured(4) != QStringLiteral("0 bytes");
        },
        10000))
        << dialog().statusText().toStdString();
    EXPECT_TRUE(match.captured(1).contains(QLatin1Char(':'))) << match.captured(1).toStdString();
    EXPECT_EQ(match.captured(3).toInt(), 0);

    command(1001);
    QRegularExpressionMatch pausedMatch;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pausedMatch = paused.match(dialog().statusText());
            return pausedMatch.hasMatch();
        },
        15000))
        << dialog().statusText().toStdString();
    command(1000);
    // The size shown is what the file holds, not the room the writer set aside ahead of it:
    // the closed file, with its indexes, is no smaller.
    const QStringList size = pausedMatch.captured(4).split(QLatin1Char(' '));
    // The size is a number and a unit with one space between, so 1.5 MB splits in two and counts
    // as 1.5 * 1048576 = 1572864 bytes.
    ASSERT_EQ(size.size(), 2) << pausedMatch.captured(4).toStdString();
    const double unit = size[1] == QStringLiteral("MB")   ? 1024.0 * 1024.0
                        : size[1] == QStringLiteral("KB") ? 1024.0
                                                          : 1.0;
    const auto shownBytes = static_cast<uintmax_t>(size[0].toDouble() * unit);
    EXPECT_GT(shownBytes, 0u);
    EXPECT_LE(shownBytes, std::filesystem::file_size(settings.AVIFileName))
        << pausedMatch.captured(4).toStdString();
    const QString result = dialog().statusText();
    EXPECT_FALSE(result.isEmpty());
    EXPECT_FALSE(recording.match(result).hasMatch()) << result.toStdString();
    EXPECT_FALSE(paused.match(result).hasMatch()) << result.toStdString();
    EXPECT_TRUE(messages.empty()) << messages[0];
}

// The page's button on the real cover window: the main window goes out of the way, the user
// drags on the copy of the screen, and the area comes back rounded.
TEST_F(LiveDialog, ThePickButtonRunsTheCoverWindowAndStoresWhatTheUserDragged) {
    open();
    auto* area = dialog().screenAreaPage();
    showPage(area);
    auto* button = area->control<QPushButton>(CMyPropertyPage2::PickRectangleButton);
    ASSERT_TRUE(button->isEnabled());
    // The driver is made before the click, because the pick has to be answered while the click is
    // still being handled. Both corners count as part of the area: 372 - 40 + 1 = 333 and 230 - 30
    // + 1 = 201.
    test::CoverPickDriver user(desktop().display.server(), 40, 30, 372, 230);  // 333 x 201
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(user.join()) << "the cover window did not come";
    EXPECT_EQ(settings.StartX, 40);
    EXPECT_EQ(settings.StartY, 30);
    EXPECT_EQ(settings.Width, 332);
    EXPECT_EQ(settings.Height, 200);
    EXPECT_EQ(area->control<QLineEdit>(CMyPropertyPage2::LeftField)->text(), "40");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog().isMinimized(); }, 15000));
    EXPECT_TRUE(messages.empty()) << messages[0];
}
}  // namespace
}  // namespace zentrel
