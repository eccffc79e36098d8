// The real recorder driven over a private session bus on a private display: activation
// through the files "-regonly" wrote, one recorder per client, the hold, every property and
// method, refused types, hostile values, calls racing a stop, a client that leaves mid-call,
// recordings checked with ffprobe, and the README's examples.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QDBusPendingCall>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AutomationRig.h"
#include "X11Probe.h"
#include "app/AutomationProperties.h"
#include "automation/AutomationMethods.h"
#include "registry/RegistryStore.h"
#include "ui/X11InstanceFinder.h"

namespace zentrel {
namespace {

using test::AutomationRig;
using test::PrivateDisplay;
using test::Recorder;
using test::waitFor;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string Zenli2 = ZENTREL_BIN_DIR "/Zenli2";
const QString Invalid = "org.freedesktop.DBus.Error.InvalidArgs";

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Frames of the video stream as a decoder counts them; -1 when it cannot read the file.
int frameCount(const fs::path& file) {
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 "
        "-show_entries stream=nb_read_frames -of csv=p=0 '" +
        file.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    int frames = -1;
    if (std::fscanf(pipe, "%d", &frames) != 1) frames = -1;
    ::pclose(pipe);
    return frames;
}

// What a decoder makes of a video stream: the frames the file's header claims, the frames it
// decodes, and everything it complained of on the way.
struct Probe {
    int headerFrames = -1;
    int decodedFrames = -1;
    std::string errors;
};

Probe probe(const fs::path& file) {
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 "
        "-show_entries stream=nb_frames,nb_read_frames -of csv=p=0 '" +
        file.string() + "' 2>&1";
    Probe result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
    // The figures are the last line; anything before it is what the decoder reported.
    std::istringstream lines(output);
    std::string line;
    std::string previous;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (!previous.empty()) result.errors += previous + "\n";
        previous = line;
    }
    if (std::sscanf(previous.c_str(), "%d,%d", &result.headerFrames, &result.decodedFrames) != 2) {
        result.errors += previous;
    }
    return result;
}

// The settings the program saved below the rig's home.
std::optional<RegValue> savedSetting(const std::string& home, const std::string& name) {
    RegistryStore store(RegistryStore::filesBelow(home + "/registry"));
    return store.queryValue(Hive::CurrentUser, "SOFTWARE\\Morvanix\\Zentrel\\State", name);
}

bool processEnded(pid_t pid) {
    return waitFor([&] { return ::kill(pid, 0) != 0; }, 20s);
}

// The recorders running for this rig: processes of the program started with the automation
// switch whose home is the rig's.
std::vector<pid_t> recordersOf(const std::string& home) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string arguments = readText(entry.path() / "cmdline");
        const std::string environment = readText(entry.path() / "environ");
        if (arguments == Zenli2 + '\0' + "-Automation" + '\0' &&
            ('\0' + environment).find('\0' + ("HOME=" + home) + '\0') != std::string::npos) {
            found.push_back(static_cast<pid_t>(std::stoi(pid)));
        }
    }
    return found;
}

// Sends the call without waiting for its answer, and makes sure it has reached the bus: a
// call that the daemon answered after it was sent has been passed on before that answer.
QDBusPendingCall sendWithoutWaiting(QDBusConnection& bus, const QString& name,
                                    const QString& method, const QVariantList& arguments = {},
                                    const QString& interface = "org.zentrel.Zenli2.Application") {
    QDBusMessage message = QDBusMessage::createMethodCall(name, "/Application", interface, method);
    message.setArguments(arguments);
    QDBusPendingCall call = bus.asyncCall(message, 20000);
    bus.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetId"));
    return call;
}

class AutomationBus : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<AutomationRig>();
        ASSERT_TRUE(rig->ok());
        ASSERT_EQ(rig->display().run({Zenli2, "-regonly"}), 0)
            << readText(rig->home() + "/run.log");
        ASSERT_TRUE(fs::exists(rig->home() + "/share/dbus-1/services/org.zentrel.Zenli2.service"));
        client = rig->connect("client");
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("client");
        rig.reset();
    }
    Recorder newRecorder(bool heldUntilRelease = false) {
        std::string error;
        const QString name = test::createInstance(client, heldUntilRelease, &error);
        EXPECT_FALSE(name.isEmpty()) << error;
        return Recorder(client, name);
    }
    bool waitForState(Recorder& recorder, int state) {
        return waitFor([&] { return recorder.result("GetRecordState").toInt() == state; });
    }
    bool gone(const QString& name) {
        return waitFor([&] { return !AutomationRig::hasOwner(client, name); }, 20s);
    }

    std::unique_ptr<AutomationRig> rig;
    QDBusConnection client{QString()};
};

// A value of the property's own type that its setter keeps as it is.
QVariant sample(const AutomationProperty& property) {
    switch (property.type) {
        case PropertyType::Short:
            // A multiple of 4, which the Screen_Area page's refresh leaves as it is.
            return QVariant::fromValue(short(property.name == "SoundSampSize" ? 16 : 36));
        case PropertyType::Long:
            return QVariant::fromValue(int(property.name == "SoundSampRate" ? 22050 : 0x123456));
        case PropertyType::Double:
            return QVariant::fromValue(12.5);
        case PropertyType::Bool:
            return QVariant::fromValue(true);
        case PropertyType::String:
            return QVariant::fromValue(
                QString(property.name == "Compressor" ? "MSVC" : "/tmp/über.avi"));
    }
    return {};
}

TEST_F(AutomationBus, EveryPropertyAndMethodAnswersAsTheTableSays) {
    Recorder recorder = newRecorder();
    for (const AutomationProperty& property : automationProperties()) {
        const QString name = QString::fromUtf8(property.name.data(), property.name.size());
        const QVariant value = sample(property);
        EXPECT_EQ(recorder.set(name, value).type(), QDBusMessage::ReplyMessage) << property.name;
        EXPECT_EQ(recorder.get(name), value) << property.name;
    }
    EXPECT_EQ(recorder.set("SoundSampRate", 9000).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(recorder.get("SoundSampRate").toInt(), 11025);
    recorder.set("SoundSampRate", 30000);
    EXPECT_EQ(recorder.get("SoundSampRate").toInt(), 44100);
    recorder.set("SoundSampRate", 0);
    EXPECT_EQ(recorder.get("SoundSampRate").toInt(), 8000);
    recorder.set("SoundSampSize", QVariant::fromValue(short(12)));
    EXPECT_EQ(recorder.get("SoundSampSize").value<short>(), 8);
    recorder.set("FrameRate", 15.0);
    EXPECT_EQ(recorder.get("PlaybackRate").toDouble(), 15.0);
    recorder.set("Compressor", QString("MS"));
    EXPECT_EQ(recorder.get("Compressor").toString(), "MS  ");
    // The setter's page refresh rounds the size as the page does (SizeMult4 is on by default).
    recorder.set("Width", QVariant::fromValue(short(322)));
    recorder.set("Height", QVariant::fromValue(short(323)));
    EXPECT_EQ(recorder.get("Width").value<short>(), 320);
    EXPECT_EQ(recorder.get("Height").value<short>(), 324);

    const QString first =
        recorder.result("ListCompressor", {QVariant::fromValue(short(0))}).toString();
    EXPECT_TRUE(first.startsWith("    *")) << first.toStdString();
    EXPECT_EQ(recorder.result("ListCompressor", {QVariant::fromValue(short(999))}).toString(), "");
    EXPECT_EQ(recorder.result("ConfigureCompressor", {0}).toBool(), false);

    // Every void method answers with no arguments.
    for (const char* method :
         {"ShowWindow", "HideWindow", "EnableHotKeys", "DisableHotKeys", "RestoreAllTabs",
          "DeleteAllNotes", "HideAllNotes", "ShowAllNotes"}) {
        const QDBusMessage reply = recorder.call(method);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method;
        EXPECT_TRUE(reply.arguments().isEmpty()) << method;
    }
    for (const char* method : {"DeleteTab", "ActivateTab"}) {
        EXPECT_EQ(recorder.call(method, {QVariant::fromValue(short(1))}).type(),
                  QDBusMessage::ReplyMessage);
    }
    // The notes: refused until the program has screen notes, within range or not.
    EXPECT_EQ(recorder.result("GetNumNotes").toInt(), 0);
    EXPECT_EQ(recorder.result("ToggleNote", {0}).toBool(), false);
    EXPECT_EQ(recorder.result("ToggleNote", {1}).toBool(), false);
    EXPECT_EQ(recorder.result("ReadNotes", {QString("/nonexistent/notes.txt")}).toBool(), false);
    EXPECT_EQ(recorder.result("GetNumNotes").toInt(), 0);
    EXPECT_EQ(recorder.result("GetNoteText", {-5}).toString(), "");
    EXPECT_EQ(recorder.result("SetNoteText", {7, QString(200000, 'n')}).toBool(), false);

    // The recording-state rules, on a recording that stays paused (no frames written).
    recorder.set("Compressor", QString("    "));  // the recorder's own choice
    recorder.set("FileName", QString::fromStdString(rig->home() + "/rules.avi"));
    recorder.set("RecordSound", false);
    recorder.set("Width", QVariant::fromValue(short(160)));
    recorder.set("Height", QVariant::fromValue(short(120)));
    EXPECT_EQ(recorder.result("PauseRec").value<short>(), 0);
    ASSERT_TRUE(waitForState(recorder, 2));
    EXPECT_EQ(recorder.result("StartRec").value<short>(), 0);
    recorder.set("Width", QVariant::fromValue(short(640)));
    recorder.set("StartX", QVariant::fromValue(short(20)));
    EXPECT_EQ(recorder.get("Width").value<short>(), 160);
    EXPECT_EQ(recorder.get("StartX").value<short>(), 20);
    EXPECT_EQ(recorder.result("PauseRec").value<short>(), 1);
    EXPECT_EQ(recorder.result("CaptureSingleFrame").toBool(), false);
    EXPECT_EQ(recorder.result("StopRec").value<short>(), 1);
    EXPECT_EQ(recorder.result("GetRecordState").value<short>(), 0);
    EXPECT_EQ(recorder.result("StopRec").value<short>(), 0);
}

TEST_F(AutomationBus, WrongTypesAreRefusedWithAnErrorAndChangeNothing) {
    Recorder recorder = newRecorder();
    const QVariant width = recorder.get("Width");
    struct Wrong {
        const char* property;
        QVariant value;
    };
    for (const Wrong& wrong :
         {Wrong{"Width", QVariant::fromValue(640)}, Wrong{"Width", QVariant::fromValue(640.0)},
          Wrong{"SoundSampRate", QVariant::fromValue(short(9000))},
          Wrong{"FrameRate", QVariant::fromValue(15)}, Wrong{"RecordSound", QVariant::fromValue(1)},
          Wrong{"FileName", QVariant::fromValue(42)},
          Wrong{"Compressor", QVariant::fromValue(true)}}) {
        const QVariant before = recorder.get(wrong.property);
        const QDBusMessage reply = recorder.set(wrong.property, wrong.value);
        EXPECT_EQ(reply.errorName(), Invalid) << wrong.property;
        EXPECT_EQ(recorder.get(wrong.property), before) << wrong.property;
    }
    EXPECT_EQ(recorder.get("Width"), width);
    EXPECT_EQ(recorder.call("ListCompressor", {0}).errorName(), Invalid);
    EXPECT_EQ(recorder.call("ListCompressor").errorName(), Invalid);
    EXPECT_EQ(recorder.call("SetNoteText", {QString("1"), QString("x")}).errorName(), Invalid);
    EXPECT_EQ(recorder.call("StartRec", {1}).errorName(), Invalid);
    EXPECT_EQ(recorder.result("GetRecordState").value<short>(), 0);
    EXPECT_EQ(recorder.set("startx", QVariant::fromValue(short(1))).errorName(),
              "org.freedesktop.DBus.Error.UnknownProperty");
    EXPECT_EQ(recorder.call("NoSuchMethod").errorName(),
              "org.freedesktop.DBus.Error.UnknownMethod");
    // A huge name is stored as it is.
    const QString huge = "/tmp/" + QString(1 << 20, 'a') + ".avi";
    EXPECT_EQ(recorder.set("FileName", huge).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(recorder.get("FileName").toString(), huge);
}

TEST_F(AutomationBus, TheNoteMethodsDriveTheProgramsNotes) {
    Recorder recorder = newRecorder();
    ASSERT_EQ(recorder.result("CreateNote", {QString("on the bus")}).toBool(), true);
    EXPECT_EQ(recorder.result("GetNumNotes").toInt(), 1);
    EXPECT_EQ(recorder.result("ToggleNote", {1}).toBool(), true);
    EXPECT_EQ(recorder.result("ToggleNote", {0}).toBool(), false);
    EXPECT_EQ(recorder.result("ToggleNote", {2}).toBool(), false);
    EXPECT_EQ(recorder.result("ToggleNote", {-1}).toBool(), false);

    // Neither a missing file nor a damaged one costs the note already made.
    const fs::path damaged = rig->home() + "/damaged.scn";
    {
        std::ofstream out(damaged, std::ios::binary);
        out << "BeginScreenNotes\r\n\x01\x02 junk\r\n";
    }
    for (const std::string& path : {std::string("/nonexistent/notes.scn"), damaged.string()}) {
        EXPECT_EQ(recorder.result("ReadNotes", {QString::fromStdString(path)}).toBool(), false)
            << path;
        EXPECT_EQ(recorder.result("GetNumNotes").toInt(), 1) << path;
        EXPECT_EQ(recorder.result("GetNoteText", {1}).toString(), "on the bus") << path;
    }
}

TEST_F(AutomationBus, APausedRecordingHoldsExactlyTheSingleFramesTaken) {
    Recorder recorder = newRecorder();
    const fs::path file = rig->home() + "/single.avi";
    recorder.set("FileName", QString::fromStdString(file.string()));
    recorder.set("IncrementFileName", false);
    recorder.set("RecordSound", false);
    recorder.set("Width", QVariant::fromValue(short(160)));
    recorder.set("Height", QVariant::fromValue(short(120)));
    EXPECT_EQ(recorder.result("PauseRec").value<short>(), 0);
    ASSERT_TRUE(waitForState(recorder, 2));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(recorder.result("CaptureSingleFrame").toBool());
    EXPECT_EQ(recorder.result("StopRec").value<short>(), 1);
    EXPECT_EQ(frameCount(file), 3);
}

// Client bindings ask each object to describe itself before their first call.
TEST_F(AutomationBus, TheFactoryAndTheRecorderDescribeThemselves) {
    const QString Introspectable = "org.freedesktop.DBus.Introspectable";
    const auto text = [](const QDBusMessage& reply) {
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).toString().toStdString();
    };
    const std::string factory = text(client.call(QDBusMessage::createMethodCall(
        "org.zentrel.Zenli2", "/Factory", Introspectable, "Introspect")));
    EXPECT_NE(factory.find("<method name=\"CreateInstance\">"), std::string::npos) << factory;
    EXPECT_NE(factory.find(Introspectable.toStdString()), std::string::npos) << factory;
    Recorder recorder = newRecorder();
    const std::string application = text(recorder.call("Introspect", {}, Introspectable));
    EXPECT_NE(application.find("<method name=\"StartRec\">"), std::string::npos) << application;
    EXPECT_NE(application.find("org.freedesktop.DBus.Properties"), std::string::npos);
}

TEST_F(AutomationBus, EachClientGetsARecorderItsConnectionHolds) {
    QDBusConnection other = rig->connect("other");
    const QString first = test::createInstance(client, false);
    const QString second = test::createInstance(other, false);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    Recorder mine(client, first);
    // Closing the window while held only hides it.
    mine.call("ShowWindow");
    xcb_connection_t* x = xcb_connect(rig->display().name().c_str(), nullptr);
    std::shared_ptr<xcb_connection_t> connection(x, xcb_disconnect);
    std::optional<uint32_t> window;
    ASSERT_TRUE(waitFor([&] {
        window = X11InstanceFinder(connection).findMainWindow();
        return window && test::isViewable(x, *window);
    }));
    rig->display().run({"xdotool", "windowclose", std::to_string(*window)});
    rig->display().run({Zenli2, "-exit"});
    EXPECT_TRUE(waitFor([&] { return !test::isViewable(x, *window); }));
    EXPECT_EQ(mine.result("GetRecordState").value<short>(), 0);
    EXPECT_TRUE(AutomationRig::hasOwner(client, first));
    // The other client leaves the bus: its recorder ends, this one stays.
    other = QDBusConnection(QString());  // the last reference, or the connection stays
    QDBusConnection::disconnectFromBus("other");
    EXPECT_TRUE(gone(second));
    EXPECT_TRUE(AutomationRig::hasOwner(client, first));
    // Release lets go at once.
    EXPECT_EQ(mine.call("Release", {}, "org.zentrel.Zenli2.Lifetime").type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(gone(first));
}

// Hostile values over the bus: names the program cannot use, huge texts, note numbers out of
// every range. The program keeps answering, a start it cannot carry out takes the error path
// (a message, no file, idle again), and what the calls left is what it saves at the end.
TEST_F(AutomationBus, BadInputsAreTakenWithoutHarmAndSavedAsLeft) {
    Recorder recorder = newRecorder(true);
    const pid_t pid = static_cast<pid_t>(client.interface()->servicePid(recorder.name()).value());
    ASSERT_GT(pid, 0);
    recorder.set("RecordSound", false);
    recorder.set("IncrementFileName", false);
    recorder.set("Width", QVariant::fromValue(short(160)));
    recorder.set("Height", QVariant::fromValue(short(120)));

    xcb_connection_t* x = xcb_connect(rig->display().name().c_str(), nullptr);
    std::shared_ptr<xcb_connection_t> connection(x, xcb_disconnect);
    const std::string windowsFile = rig->home() + "/windows.txt";
    // The program's windows on the screen other than its main window: its messages.
    auto messages = [&] {
        const pid_t search = rig->display().spawn(
            {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, windowsFile);
        if (PrivateDisplay::waitExit(search, 10000) != 0) return 0;
        const std::vector<xcb_window_t> main = X11InstanceFinder(connection).findMainWindows();
        std::istringstream windows(readText(windowsFile));
        int count = 0;
        for (xcb_window_t window = 0; windows >> window;) {
            if (std::find(main.begin(), main.end(), window) == main.end()) ++count;
        }
        return count;
    };
    ASSERT_EQ(messages(), 0);

    // Names no file can be made under: each start is refused with a message of its own (the
    // earlier ones still open), the program stays idle and answers, and nothing is left behind.
    const std::string clips = rig->home() + "/clips.avi";
    fs::create_directories(clips + "/inside");
    const std::vector<std::string> unusable{rig->home() + "/no such folder/clip.avi", clips,
                                            rig->home() + "/" + std::string(300, 'l') + ".avi",
                                            rig->home() + "/" + std::string(1 << 20, 'm') + ".avi"};
    for (size_t i = 0; i < unusable.size(); ++i) {
        const std::string& name = unusable[i];
        const std::string shown = name.substr(0, 80);
        EXPECT_EQ(recorder.set("FileName", QString::fromStdString(name)).type(),
                  QDBusMessage::ReplyMessage);
        EXPECT_EQ(recorder.result("StartRec").value<short>(), 1) << shown;
        EXPECT_TRUE(waitFor([&] { return messages() == int(i) + 1; })) << shown;
        EXPECT_EQ(recorder.result("GetRecordState").value<short>(), 0) << shown;
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(rig->home())) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".avi" || extension == ".bak") left.push_back(entry.path().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{clips});

    const QString huge = QString(1 << 20, QChar(u'\u00e9'));
    const QString odd = QString::fromUtf8("/tmp/\x01\x07\t\n\r\x1b\x7f \xff\xfe\xc3(.avi");
    const QString last = "/tmp/" + odd + QString(1 << 20, 'a') + ".avi";
    for (const QString& name : {huge, odd, QString("relative/../.././x"), QString(), last}) {
        EXPECT_EQ(recorder.set("FileName", name).type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(recorder.get("FileName").toString(), name) << name.left(40).toStdString();
    }

    // Notes of a megabyte, and numbers that name none of them.
    const QString longNote = QString(1 << 20, 'n');
    ASSERT_TRUE(recorder.result("CreateNote", {longNote}).toBool());
    EXPECT_EQ(recorder.result("GetNoteText", {1}).toString(), longNote);
    const QString other = QString(1 << 20, QChar(u'\u00fc'));
    EXPECT_TRUE(recorder.result("SetNoteText", {1, other}).toBool());
    EXPECT_EQ(recorder.result("GetNoteText", {1}).toString(), other);
    for (const int n : {0, -1, 2, INT_MIN, INT_MAX}) {
        const QVariantList number{n};
        const QVariantList withValue{n, 5};
        EXPECT_FALSE(recorder.result("ToggleNote", number).toBool()) << n;
        EXPECT_FALSE(recorder.result("IsNoteVisible", number).toBool()) << n;
        EXPECT_EQ(recorder.result("GetNoteText", number).toString(), "") << n;
        EXPECT_EQ(recorder.result("GetNoteWindowHandle", number).toInt(), 0) << n;
        EXPECT_FALSE(recorder.result("SetNoteText", {n, longNote}).toBool()) << n;
        for (const char* method : {"SetNoteBackColor", "SetNoteTextColor", "SetNoteFrameColor",
                                   "SetNoteFrameWidth", "SetNoteFontHeight"}) {
            EXPECT_FALSE(recorder.result(method, withValue).toBool()) << method << " " << n;
        }
    }
    EXPECT_EQ(recorder.result("GetNumNotes").toInt(), 1);
    EXPECT_EQ(recorder.result("GetNoteText", {1}).toString(), other);

    EXPECT_EQ(recorder.call("Release", {}, "org.zentrel.Zenli2.Lifetime").type(),
              QDBusMessage::ReplyMessage);
    ASSERT_TRUE(processEnded(pid));
    EXPECT_EQ(savedSetting(rig->home(), "AVIFileName"), RegValue::text(last.toStdString()));
    EXPECT_EQ(savedSetting(rig->home(), "Width"), RegValue::dword(160));
    EXPECT_EQ(savedSetting(rig->home(), "RecSound"), RegValue::dword(0));
}

// Calls of every kind from a second connection, in flight while the first stops the recording:
// whatever order the bus delivers them in, the file is whole and the program ends idle. A
// recording one of them starts after the stop is stopped in the end, and is whole as well.
TEST_F(AutomationBus, CallsDuringTheStopLeaveWholeFilesAndAnIdleProgram) {
    Recorder recorder = newRecorder();
    const fs::path folder = rig->home() + "/clips";
    fs::create_directories(folder);
    recorder.set("FileName", QString::fromStdString((folder / "stop.avi").string()));
    recorder.set("IncrementFileName", true);
    recorder.set("RecordSound", false);
    recorder.set("FrameRate", 20.0);
    recorder.set("Width", QVariant::fromValue(short(160)));
    recorder.set("Height", QVariant::fromValue(short(120)));
    // A stop right behind a start stops what the start began: calls are taken in the order
    // they came, the start the first one posted included.
    QDBusPendingCall start = client.asyncCall(QDBusMessage::createMethodCall(
        recorder.name(), "/Application", "org.zentrel.Zenli2.Application", "StartRec"));
    EXPECT_EQ(recorder.result("StopRec").value<short>(), 1);
    EXPECT_EQ(recorder.result("GetRecordState").value<short>(), 0);
    start.waitForFinished();
    EXPECT_EQ(start.reply().arguments().value(0).value<short>(), 1);

    EXPECT_EQ(recorder.result("PauseRec").value<short>(), 0);
    EXPECT_EQ(recorder.result("GetRecordState").value<short>(), 2);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(recorder.result("CaptureSingleFrame").toBool());
    EXPECT_EQ(recorder.result("PauseRec").value<short>(), 1);

    QDBusConnection other = rig->connect("other");
    const QString name = recorder.name();
    std::vector<QDBusPendingCall> calls;
    auto inFlight = [&](const QString& method, const QVariantList& arguments = {},
                        const QString& interface = "org.zentrel.Zenli2.Application") {
        QDBusMessage message =
            QDBusMessage::createMethodCall(name, "/Application", interface, method);
        message.setArguments(arguments);
        calls.push_back(other.asyncCall(message, 20000));
    };
    const QString app = "org.zentrel.Zenli2.Application";
    const QString properties = "org.freedesktop.DBus.Properties";
    for (int round = 0; round < 3; ++round) {
        inFlight("Set",
                 {app, QString("Width"),
                  QVariant::fromValue(QDBusVariant(QVariant::fromValue(short(320))))},
                 properties);
        inFlight("Set",
                 {app, QString("StartX"),
                  QVariant::fromValue(QDBusVariant(QVariant::fromValue(short(8))))},
                 properties);
        inFlight("Get", {app, QString("FileName")}, properties);
        inFlight("GetAll", {app}, properties);
        inFlight("CaptureSingleFrame");
        inFlight("PauseRec");
        inFlight("StartRec");
        inFlight("GetRecordState");
        inFlight("StopRec");
    }
    EXPECT_EQ(recorder.call("StopRec").type(), QDBusMessage::ReplyMessage);
    for (QDBusPendingCall& call : calls) {
        call.waitForFinished();
        EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
    }
    // Whatever the other client left running ends with a stop of its own.
    if (recorder.result("GetRecordState").value<short>() != 0) {
        EXPECT_EQ(recorder.result("StopRec").value<short>(), 1);
    }
    EXPECT_EQ(recorder.result("GetRecordState").value<short>(), 0);
    EXPECT_EQ(recorder.result("StopRec").value<short>(), 0);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    ASSERT_FALSE(files.empty());
    bool sawTheFirst = false;
    for (const fs::path& file : files) {
        const Probe found = probe(file);
        EXPECT_EQ(found.errors, "") << file;
        EXPECT_EQ(found.decodedFrames, found.headerFrames) << file;
        if (found.decodedFrames >= 3) sawTheFirst = true;
    }
    EXPECT_TRUE(sawTheFirst) << "no file holds the single frames and what followed";
    calls.clear();
    other = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus("other");
}

// A client that leaves the bus with a call on its way: the program it had started finishes
// what the call and those before it asked for, writes the file out whole and ends, with the
// settings saved as at any end.
struct VanishingCall {
    const char* method;
    bool pausedWithFrames;  // three single frames taken before the call
    int frames;             // in the file at the end
    bool exactly;           // or at least; a recording of no frames leaves no file
};

class ClientVanishes : public AutomationBus, public ::testing::WithParamInterface<VanishingCall> {};

TEST_P(ClientVanishes, ItsRecorderFinishesTheFileAndEnds) {
    const VanishingCall& param = GetParam();
    QDBusConnection vanishing = rig->connect("vanishing");
    const QString name = test::createInstance(vanishing, false);
    ASSERT_FALSE(name.isEmpty());
    const pid_t pid = static_cast<pid_t>(client.interface()->servicePid(name).value());
    ASSERT_GT(pid, 0);
    const fs::path file = rig->home() + "/vanish.avi";
    {
        Recorder recorder(vanishing, name);
        recorder.set("FileName", QString::fromStdString(file.string()));
        recorder.set("IncrementFileName", false);
        recorder.set("RecordSound", false);
        recorder.set("Width", QVariant::fromValue(short(160)));
        recorder.set("Height", QVariant::fromValue(short(120)));
        if (param.pausedWithFrames) {
            EXPECT_EQ(recorder.result("PauseRec").value<short>(), 0);
            ASSERT_TRUE(waitForState(recorder, 2));
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(recorder.result("CaptureSingleFrame").toBool());
        }
        sendWithoutWaiting(vanishing, name, param.method);
    }
    vanishing = QDBusConnection(QString());  // the last reference, or the connection stays
    QDBusConnection::disconnectFromBus("vanishing");

    ASSERT_TRUE(processEnded(pid));
    if (param.frames > 0 || fs::exists(file)) {
        const Probe found = probe(file);
        EXPECT_EQ(found.errors, "");
        EXPECT_EQ(found.decodedFrames, found.headerFrames);
        if (param.exactly) {
            EXPECT_EQ(found.decodedFrames, param.frames);
        } else {
            EXPECT_GE(found.decodedFrames, param.frames);
        }
    }
    EXPECT_EQ(savedSetting(rig->home(), "AVIFileName"), RegValue::text(file.string()));
    EXPECT_EQ(savedSetting(rig->home(), "Width"), RegValue::dword(160));
}

INSTANTIATE_TEST_SUITE_P(InFlight, ClientVanishes,
                         ::testing::Values(VanishingCall{"StopRec", true, 3, true},
                                           VanishingCall{"CaptureSingleFrame", true, 4, true},
                                           VanishingCall{"PauseRec", true, 3, false},
                                           VanishingCall{"StartRec", false, 0, false}),
                         [](const auto& info) { return std::string(info.param.method); });

// A client that leaves before the recorder it asked for has come up: the recorder, held by
// nobody, ends as soon as it learns so, its settings saved.
TEST_F(AutomationBus, ARecorderWhoseClientLeftWhileItStartedEnds) {
    // The factory is up first: a call still waiting for its activation goes with its sender.
    ASSERT_EQ(client
                  .call(QDBusMessage::createMethodCall("org.zentrel.Zenli2", "/Factory",
                                                       "org.freedesktop.DBus.Peer", "Ping"))
                  .type(),
              QDBusMessage::ReplyMessage);
    {
        QDBusConnection vanishing = rig->connect("vanishing");
        QDBusMessage create = QDBusMessage::createMethodCall(
            "org.zentrel.Zenli2", "/Factory", "org.zentrel.Zenli2.Factory", "CreateInstance");
        create << false;
        vanishing.asyncCall(create, 40000);
        vanishing.call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
    }
    QDBusConnection::disconnectFromBus("vanishing");
    // The settings it saves at its end show it came up and ended.
    EXPECT_TRUE(waitFor([&] { return savedSetting(rig->home(), "Width").has_value(); }, 20s));
    EXPECT_TRUE(waitFor([&] { return recordersOf(rig->home()).empty(); }, 20s))
        << recordersOf(rig->home()).size() << " still running";
}

// The scripting section's examples, as the README shows them.
class ReadmeExample : public AutomationBus, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReadmeExample, RecordsAndLetsTheRecorderGo) {
    const fs::path script = fs::path(ZENTREL_SOURCE_DIR) / "automation/examples" / GetParam();
    const std::string readme = readText(fs::path(ZENTREL_SOURCE_DIR) / "README.md");
    EXPECT_NE(readme.find(readText(script)), std::string::npos)
        << GetParam() << " is not in the README as it stands";
    const fs::path file = rig->home() + "/example.avi";
    const std::string interpreter =
        fs::path(GetParam()).extension() == ".py" ? "/usr/bin/python3" : "/bin/sh";
    EXPECT_EQ(rig->display().run({interpreter, script.string(), file.string()}), 0)
        << readText(rig->home() + "/run.log");
    EXPECT_GE(frameCount(file), 3) << readText(rig->home() + "/run.log");
    // A binding that could not read an object's description complains on the terminal.
    EXPECT_EQ(readText(rig->home() + "/run.log").find("Introspect error"), std::string::npos)
        << readText(rig->home() + "/run.log");
    // The recorder the example asked for ends once it is let go.
    const QStringList names = client.interface()->registeredServiceNames().value();
    EXPECT_TRUE(waitFor(
        [&] {
            return QDBusConnection(client).interface()->registeredServiceNames().value().size() <=
                   names.size();
        },
        20s));
}

INSTANTIATE_TEST_SUITE_P(Scripts, ReadmeExample, ::testing::Values("record.sh", "record.py"));

}  // namespace
}  // namespace zentrel
