/*
 * Examines the resource library that the build produces, to catch texts, dialogs and images that
 * the program could not use. The library is loaded once for each suite and then read through
 * ZenRes. Texts are checked for presence and for conversions matching the arguments the program
 * passes, dialog templates are parsed as XML to find clashing Alt keys, and images are looked up
 * by path.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <map>
#include <set>
#include <string>

#include "outside/ResourceIds.h"
#include "outside/ZenRes.h"

using namespace zentrel;

namespace {

// Loading belongs to the suite and not to each test, since the tests only read from the library.
struct LibraryFixture : ::testing::Test {
    static void SetUpTestSuite() {
        ASSERT_TRUE(ZenRes::load(std::string(ZENTREL_BIN_DIR) + "/" + ZenRes::FileName));
    }
};

// The conversions of a text in order, e.g. "ds" for "%d ... %s".
std::string conversions(const std::string& text) {
    std::string out;
    // The % in the last class lets "%%" match as a whole, to be dropped below. Without it, the
    // second percent sign of "100%% done" would start a match of its own, "% d", with the space
    // taken for a flag.
    QRegularExpression re("%[-+ 0#]*[0-9]*(?:\\.[0-9]+)?[lh]*([diuxXcs%])");
    auto it = re.globalMatch(QString::fromStdString(text));
    while (it.hasNext()) {
        QString c = it.next().captured(1);
        if (c != "%") out += c.toStdString();
    }
    return out;
}

// The expected conversions are letters in order: "ddds" stands for three numbers followed by a
// text.
struct StringCase {
    int id;
    const char* conversions;
};

void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.id;
}

struct ShippedStrings : LibraryFixture, ::testing::WithParamInterface<StringCase> {};

// Arguments are matched to conversions by position, so a text whose conversions came in another
// order would reach the user with some of them unfilled.
TEST_P(ShippedStrings, ExistAndTakeTheirArgumentsInOrder) {
    ASSERT_TRUE(ZenRes::hasString(GetParam().id));
    EXPECT_FALSE(ZenRes::string(GetParam().id).empty());
    EXPECT_EQ(conversions(ZenRes::string(GetParam().id)), GetParam().conversions);
}

using namespace StringId;
// The number of each string also names its test, and GoogleTest refuses duplicate names, so an id
// may be listed only once.
INSTANTIATE_TEST_SUITE_P(
    Table, ShippedStrings,
    ::testing::Values(StringCase{AutomationInitFailed, ""}, StringCase{AboutMenuItem, ""},
                      StringCase{InstallOverOtherVersion, "ddds"}, StringCase{PausePrompt, ""},
                      StringCase{StartPrompt, ""}, StringCase{SingleShotPrompt, ""},
                      StringCase{ShiftPrefix, ""}, StringCase{CtrlPrefix, ""},
                      StringCase{AltPrefix, ""}, StringCase{NoKey, ""}, StringCase{KeyInUse, ""},
                      StringCase{ReserveFileFailed, "s"}, StringCase{InstallSameVersion, "ddds"},
                      StringCase{RecordingResult, "dd"}, StringCase{StopCaption, ""},
                      StringCase{StartCaption, ""}, StringCase{PauseCaption, ""},
                      StringCase{ResumeCaption, ""}, StringCase{StartPausedCaption, ""},
                      StringCase{LockPanPrompt, ""}, StringCase{UninstallQuestion, ""},
                      StringCase{AutomaticCompressor, ""}, StringCase{UncompressedFrames, ""},
                      StringCase{DefaultsQuestion, ""}, StringCase{ScreenAreaTab, ""},
                      StringCase{HotKeysTab, ""}, StringCase{AviFileTab, ""},
                      StringCase{SoundTab, ""}, StringCase{ProductKeyName, ""},
                      StringCase{RecordingTitle, ""}, StringCase{PausedTitle, ""},
                      StringCase{HelpShortcut, ""}, StringCase{ReadmeShortcut, ""},
                      StringCase{HomePageShortcut, ""}, StringCase{UninstallShortcut, ""},
                      StringCase{SetupTitle, ""}, StringCase{FolderNotCreated, "s"},
                      StringCase{FolderNotWritable, "s"}, StringCase{InstallIncomplete, ""},
                      StringCase{OtherTab, ""}, StringCase{SoundWriteFailed, ""},
                      StringCase{DeleteAllNotesQuestion, ""}, StringCase{NotesFileFilter, ""},
                      StringCase{NotesMenu, ""}, StringCase{SaveNotesFirstQuestion, ""},
                      StringCase{InstallFolderFailed, "s"}, StringCase{SetupCaption, ""},
                      StringCase{InstallFinished, ""}, StringCase{CaptureAddInMissing, ""},
                      StringCase{SortNotesItem, ""}, StringCase{HomePageAddress, ""},
                      StringCase{LanguageCode, ""}, StringCase{VersionCheckFailed, ""}),
    [](const auto& info) { return std::to_string(info.param.id); });

TEST_F(LibraryFixture, CaptionsThatRemoteControlComparesAreDistinct) {
    // A set keeps equal texts once, so five entries mean that no two captions are the same.
    std::set<std::string> captions{ZenRes::string(StopCaption), ZenRes::string(StartCaption),
                                   ZenRes::string(PauseCaption), ZenRes::string(ResumeCaption),
                                   ZenRes::string(StartPausedCaption)};
    EXPECT_EQ(captions.size(), 5u);
    // A running instance is found by a title that begins with the product name.
    EXPECT_EQ(ZenRes::string(ProductKeyName), "Zentrel");
    EXPECT_TRUE(ZenRes::string(RecordingTitle).starts_with("Zentrel"));
    EXPECT_TRUE(ZenRes::string(PausedTitle).starts_with("Zentrel"));
    EXPECT_EQ(ZenRes::string(LanguageCode), "EN");
}

TEST_F(LibraryFixture, EveryPlaceholderEntryHasItsInsertedText) {
    int entries = 0;
    // The entry "()" marks the end of the list, and what comes before it is counted.
    while (ZenRes::string(FirstPlaceholderEntry + entries) != "()") {
        // Stops the test at a gap. A missing string does not read as "()", so the loop would
        // otherwise run on past the end.
        ASSERT_TRUE(ZenRes::hasString(FirstPlaceholderEntry + entries));
        ++entries;
    }
    EXPECT_GE(entries, 6);
    for (int i = 0; i < entries; ++i) {
        // Entry i of the menu goes with text i of a second, parallel run of ids, so both runs have
        // to be equally long.
        std::string text = ZenRes::string(FirstPlaceholderText + i);
        EXPECT_TRUE(text.starts_with("%") && text.ends_with("%")) << i << ": " << text;
    }
}

// The Alt key of each text of a dialog template, by the text: "&&" is a plain ampersand.
std::multimap<QChar, QString> mnemonics(int dialogId) {
    // A multimap keeps both texts when two controls use the same letter, and its count for that
    // letter then shows the clash.
    std::multimap<QChar, QString> keys;
    QFile file(ZenRes::resourcePath(QString("ui/%1.ui").arg(dialogId)));
    // A template that cannot be opened gives an empty map, the same as one without Alt keys;
    // callers have to check for that themselves.
    if (!file.open(QIODevice::ReadOnly)) return keys;
    QXmlStreamReader xml(&file);
    bool inText = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"property") {
            // Only the text property counts. Strings of other properties, such as a window's
            // title, give no Alt key.
            inText = xml.attributes().value("name") == u"text";
        } else if (inText && xml.isStartElement() && xml.name() == u"string") {
            // Reading the text also moves past the closing string tag, so the next closing
            // property tag ends the state set above.
            const QString text = xml.readElementText();
            // Stops one short of the end, because an ampersand in last place has no letter after
            // it.
            for (qsizetype i = 0; i + 1 < text.size(); ++i) {
                if (text[i] != '&') continue;
                if (text[i + 1] != '&') {
                    // Lower case, since Alt+C and Alt+c are the same key. The first mark found
                    // settles the text.
                    keys.emplace(text[i + 1].toLower(), text);
                    break;
                }
                // Skips the second half of "&&" so that it does not start a pair of its own: "Save
                // && &Close" passes over the pair and yields c.
                ++i;
            }
        } else if (xml.isEndElement() && xml.name() == u"property") {
            inText = false;
        }
    }
    return keys;
}

// A key that two controls of a dialog share only moves the focus between them, so each control
// of a dialog has its own: in the installer's, Alt+C must cancel, not pick a choice.
TEST_F(LibraryFixture, EveryDialogGivesEachControlItsOwnAltKey) {
    const QStringList templates =
        QDir(ZenRes::resourcePath("ui")).entryList({"*.ui"}, QDir::Files, QDir::Name);
    // With no templates found, the loop below would pass without having checked anything.
    EXPECT_GE(templates.size(), 10) << "the dialog templates were not found";
    for (const QString& name : templates) {
        // Takes ".ui" off the file name, so that "211.ui" gives the id 211.
        const int id = name.chopped(3).toInt();
        const auto keys = mnemonics(id);
        for (const auto& [key, text] : keys) {
            EXPECT_EQ(keys.count(key), 1u)
                << "dialog " << id << ": Alt+" << QString(key).toStdString() << " of \""
                << text.toStdString() << "\" is shared";
        }
    }
    // These two must yield at least four keys, which also shows that the parser finds marks at
    // all; an empty map would pass the check above.
    for (int id : {DialogId::InstallFolderDialog, DialogId::AgreementDialog}) {
        EXPECT_GE(mnemonics(id).size(), 4u) << id;
        EXPECT_EQ(mnemonics(id).count('c'), 1u) << id;  // Cancel's
    }
}

// Icons go by number, while cursors are stored under a name or a number, so one of each is looked
// up.
TEST_F(LibraryFixture, TheIconsAndCursorsOfTheProgramArePacked) {
    for (int id : {IconId::Idle, IconId::Recording, IconId::Paused}) {
        EXPECT_TRUE(QFile::exists(ZenRes::resourcePath(QString("icons/%1.png").arg(id)))) << id;
    }
    EXPECT_TRUE(QFile::exists(ZenRes::resourcePath("cursors/CROSSCUR.png")));
    EXPECT_TRUE(QFile::exists(ZenRes::resourcePath("cursors/211.png")));
}

}  // namespace
