// The real recorder driven over a private session bus on a private display: activation
// through the files "-regonly" wrote, one recorder per client, the hold, every property and
// method, refused types, a recording counted with ffprobe, and the README's examples.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AutomationRig.h"
#include "X11Probe.h"
#include "app/AutomationProperties.h"
#include "automation/AutomationMethods.h"
#include "ui/X11InstanceFinder.h"

namespace zentrel {
namespace {

using test::AutomationRig;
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
