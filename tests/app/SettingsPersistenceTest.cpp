/*
 * Checks how recording settings travel between their fields, the registry store and an options
 * file of quoted names. The fixture ties one settings object and one store to a temporary folder,
 * and SettingsPersistence moves values between them, through registry keys or through an options
 * list held in memory. ReadOptionsFile fills that list, the load and save calls use it once
 * options mode or an options file path is set, and WriteOptionsFile puts it back on disk. Where a
 * value must have reached the files, a second RegistryStore is opened on the same folder, so the
 * answer does not come from the first store object.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <string>

#include "TempFolder.h"
#include "app/SettingsPersistence.h"

using namespace zentrel;
using zentrel::test::readFile;
using zentrel::test::TempFolder;
using zentrel::test::writeFile;

namespace {

// Members are built in the order they are declared: the store needs the folder's path, and the
// persistence object needs both the settings and the store. Moving a member above one it uses
// would hand it something not yet constructed.
struct PersistenceFixture : ::testing::Test {
    TempFolder dir;
    RegistryStore store{RegistryStore::filesBelow(dir.path())};
    RecordingSettings settings;
    SettingsPersistence persistence{settings, store};
    std::string ini = (dir / "Zenli2.ini").string();

    // With "/docs" as the documents folder the clip name starts as /docs/clip.avi, which the cases
    // below use as the sign that a file name was not taken.
    PersistenceFixture() {
        settings.applyDefaults("/docs");
        persistence.setDefaultOptionsFile(ini);
    }

    // Loads both keys from an options file of the given lines.
    void loadFromOptions(const std::string& text) {
        writeFile(ini, text);
        // A failed ASSERT leaves only this helper, not the test that called it. The mode then
        // stays off and the fields keep their defaults, so the caller's own checks still run and
        // report too.
        ASSERT_TRUE(persistence.ReadOptionsFile());
        persistence.setOptionsMode(true);
        // Options mode has to be on before the loads, because it makes them look names up in the
        // list just read instead of in the registry. It is switched off again at the end, so the
        // caller finds the fixture in its usual mode.
        persistence.LoadState();
        persistence.LoadKeys();
        persistence.WriteOptionsFile(false);
        persistence.setOptionsMode(false);
    }
    // Opens a new store on the same folder for each call, so a value is found only if the save has
    // written it to the files. The optional is empty when the key lacks that name.
    std::optional<RegValue> stored(const std::string& key, const std::string& name) {
        return RegistryStore(RegistryStore::filesBelow(dir.path()))
            .queryValue(Hive::CurrentUser, "SOFTWARE\\Morvanix\\Zentrel\\" + key, name);
    }
};

// One options file and the one field to look at after loading it. The label doubles as the test's
// name, so it must be unique and made of letters, digits or underscores.
struct OptionLineCase {
    std::string label;
    std::string file;
    std::string setting;
    std::string expected;  // the field afterwards, as text
};

// The slash and 258 letters make 259 characters. Cases with this path and with one letter more are
// both taken, so no length limit for file names lies at that point.
const std::string Path259 = "/" + std::string(258, 'a');

// A key description may have 59 characters; with one more the entry is refused whole, not
// shortened, and the default stays.
const std::string Desc59(59, 'd');

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionLineCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const OptionLineCase& c, std::ostream* os) {
    *os << c.label;
}

// WithParamInterface is added instead of deriving from TestWithParam, because the fixture already
// is a ::testing::Test and a second such base would be ambiguous.
struct OptionLines : PersistenceFixture, ::testing::WithParamInterface<OptionLineCase> {};

// Turns a field into text so that one comparison serves every kind. std::to_string gives rates six
// decimals, so 15 reads "15.000000"; the kinds without a case of their own are read as signed
// integers, which is why a colour with all 32 bits set reads "-1".
std::string fieldText(const RecordingSettings& s, const SettingDescriptor& d) {
    switch (d.kind) {
        case SettingKind::Text:
            return readText(s, d);
        case SettingKind::Rate:
            return std::to_string(readRate(s, d));
        default:
            return std::to_string(readInteger(s, d));
    }
}

TEST_P(OptionLines, SetTheFieldAsExpected) {
    loadFromOptions(GetParam().file);
    // The result of findSetting is dereferenced at once, so a new case must name a setting that is
    // in the table.
    EXPECT_EQ(fieldText(settings, *findSetting(GetParam().setting)), GetParam().expected);
}

// Rates are written in thousandths: 15000 gives 15. A number ends at the first character that does
// not fit, so "12px" gives 12, while "+  7" gives 0 because a blank follows the sign. Of a quoted
// value only the outer quotes go; backslashes inside stay. A quoted value is not taken for a
// number setting, nor a bare number for a text setting. In the malformed case the entry without a
// closing quote and the one with leading blanks are passed over, so 640 is the first that counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionLines,
    ::testing::Values(
        OptionLineCase{"RateFromThousandths", "\"FPS\"  15000\r\n", "FPS", "15.000000"},
        OptionLineCase{"RateWithFraction", "\"FPSPlay\"  7500\r\n", "FPSPlay", "7.500000"},
        OptionLineCase{"NameInLowerCase", "\"width\"  640\r\n", "Width", "640"},
        OptionLineCase{"NameInUpperCase", "\"PAN MODIFIERS\"  0\r\n", "Pan Modifiers", "0"},
        OptionLineCase{"FirstEntryCounts", "\"Width\"  640\r\n\"Width\"  800\r\n", "Width", "640"},
        OptionLineCase{"TabsAndLfOnly", "\"Height\"\t \t480\n", "Height", "480"},
        OptionLineCase{"NegativeNumber", "\"WinX\"  -600\r\n", "WinX", "-600"},
        OptionLineCase{"LeadingBlanksAndSign", "\"WinY\"  +  7\r\n", "WinY", "0"},
        OptionLineCase{"TrailingJunk", "\"StarSize\"  12px\r\n", "StarSize", "12"},
        OptionLineCase{"NoDigitsReadsZero", "\"KeyFrames\"  many\r\n", "KeyFrames", "0"},
        OptionLineCase{"UnsignedColour", "\"LClickColor\"  4294967295\r\n", "LClickColor", "-1"},
        OptionLineCase{"Path", "\"AVIFileName\"  \"/tmp/a \\\"b\\\".avi\"\r\n", "AVIFileName",
                       "/tmp/a \\\"b\\\".avi"},
        OptionLineCase{"EmptyFileNameNotTaken", "\"AVIFileName\"  \"\"\r\n", "AVIFileName",
                       "/docs/clip.avi"},
        OptionLineCase{"FileNameOf259Taken", "\"AVIFileName\"  \"" + Path259 + "\"\r\n",
                       "AVIFileName", Path259},
        OptionLineCase{"FileNameOf260Taken", "\"AVIFileName\"  \"" + Path259 + "b\"\r\n",
                       "AVIFileName", Path259 + "b"},
        OptionLineCase{"DescOf59Taken", "\"Start Desc\"  \"" + Desc59 + "\"\r\n", "Start Desc",
                       Desc59},
        OptionLineCase{"DescOf60NotTaken", "\"Start Desc\"  \"" + Desc59 + "d\"\r\n", "Start Desc",
                       "F2"},
        OptionLineCase{"TextInNumberSlotIgnored", "\"Width\"  \"640\"\r\n", "Width", "320"},
        OptionLineCase{"NumberInTextSlotIgnored", "\"Pause Desc\"  42\r\n", "Pause Desc", "F3"},
        OptionLineCase{
            "MalformedLinesSkipped",
            "garbage\r\nWidth  1\r\n\"Width 2\r\n\r\n  \"Width\"  3\r\n\"Width\"  640\r\n", "Width",
            "640"},
        OptionLineCase{"NoFinalLineEnd", "\"CursFrame\"  5", "CursFrame", "5"},
        OptionLineCase{"MissingValueKeepsDefault", "\"Other\"  1\r\n", "FPS", "10.000000"}),
    [](const auto& info) { return info.param.label; });

TEST_F(PersistenceFixture, AnOverlongLineIsSkippedWhole) {
    std::string value(1100, '7');
    // The tail of the long line must not pose as an entry either.
    std::string tail(1023 - 8, 'x');
    // Both lines are longer than 1023 characters. The quoted Height, two blanks and 1015 letters
    // put the second quoted Width 1025 characters into its line. Had the Height entry been taken,
    // its value without digits would have read 0 instead of 240; had the tail been taken, Width
    // would be 9.
    loadFromOptions("\"Width\"  " + value + "\r\n\"Height\"  " + tail + "\"Width\"  9\r\n");
    EXPECT_EQ(settings.Width, 320);
    EXPECT_EQ(settings.Height, 240);
}

// Each stored setting gets a value made from its own number, so two fields written to each other's
// names would be noticed as well as one that is lost.
TEST_F(PersistenceFixture, RegistryRoundTripKeepsEveryStoredField) {
    RecordingSettings changed;
    changed.applyDefaults("/elsewhere");
    int n = 1;
    for (const auto& d : settingsTable()) {
        // Settings without a key or with a negative save order are not written to the registry, so
        // both loops must skip them by the same test.
        if (d.key == SettingKey::Nowhere || d.saveOrder < 0) continue;
        if (d.kind == SettingKind::Text) {
            writeText(changed, d, "text " + std::to_string(n));
        } else if (d.kind == SettingKind::Rate) {
            // Multiples of 7.5 are whole numbers of thousandths, so nothing is lost when the rate
            // is stored as an integer: 7.5 becomes 7500.
            writeRate(changed, d, 7.5 * n);
        } else {
            // Negative values show that the sign survives storage in an unsigned 32-bit registry
            // value. Flags, colours and codec codes pass through here too, without being cut to
            // their usual ranges.
            writeInteger(changed, d, -n * 1000);
        }
        ++n;
    }
    SettingsPersistence writer(changed, store);
    writer.SaveState();
    writer.SaveKeys();
    RegistryStore fresh(RegistryStore::filesBelow(dir.path()));
    // The reader fills the fixture's settings, which still hold defaults, so a value that was not
    // loaded differs from the one written.
    SettingsPersistence reader(settings, fresh);
    reader.LoadState();
    reader.LoadKeys();
    for (const auto& d : settingsTable()) {
        if (d.key == SettingKey::Nowhere || d.saveOrder < 0) continue;
        EXPECT_EQ(fieldText(settings, d), fieldText(changed, d)) << d.name;
    }
    EXPECT_EQ(settings.SizeMult4, 1);  // never saved
}

TEST_F(PersistenceFixture, AnyPathTheSystemAcceptsSurvivesTheRegistry) {
    // PATH_MAX counts the terminating null, so the longest path has PATH_MAX - 1 characters: here
    // the slash and PATH_MAX - 2 letters.
    const std::string longest = "/" + std::string(PATH_MAX - 2, 'a');
    for (const std::string& path : {longest, longest + "b"}) {
        settings.AVIFileName = path;
        persistence.SaveState();
        RecordingSettings loaded;
        // Giving the loading object a clip name of its own makes a refused path visible as
        // /docs/clip.avi. The second pass overwrites the stored name, so the first path cannot be
        // what is read then.
        loaded.applyDefaults("/docs");
        RegistryStore fresh(RegistryStore::filesBelow(dir.path()));
        SettingsPersistence(loaded, fresh).LoadState();
        // One character more than a path may have is not a name to record into.
        EXPECT_EQ(loaded.AVIFileName, path == longest ? path : "/docs/clip.avi");
    }
}

TEST_F(PersistenceFixture, RegistryValuesHaveTheStoredTypesAndOrder) {
    settings.FPS = 29.97;
    persistence.SaveState();
    persistence.SaveKeys();
    // The rate is held as a dword in thousandths, 29.97 as 29970, the same scale the options file
    // uses.
    EXPECT_EQ(stored("State", "FPS"), RegValue::dword(29970));
    EXPECT_EQ(stored("State", "AVIFileName"), RegValue::text("/docs/clip.avi"));
    EXPECT_EQ(stored("Keys", "Start Desc"), RegValue::text("F2"));
    EXPECT_EQ(stored("Keys", "Pan Modifiers"), RegValue::dword(6));
    EXPECT_FALSE(stored("State", "SizeMult4"));
    auto names = RegistryStore(RegistryStore::filesBelow(dir.path()))
                     .valueNames(Hive::CurrentUser, persistence.stateKeyPath());
    // An ASSERT, because front() and back() need a list that is not empty. The 27 covers the State
    // key alone; hot key settings such as "Pan Modifiers" live under Keys.
    ASSERT_EQ(names.size(), 27u);
    EXPECT_EQ(names.front(), "Compressor");
    EXPECT_EQ(names.back(), "ClickVolume");
}

TEST_F(PersistenceFixture, MissingKeyOrValueKeepsTheFields) {
    settings.Width = 500;
    persistence.LoadState();  // no key at all
    EXPECT_EQ(settings.Width, 500);
    // The key now exists but holds a single value. Loading goes name by name: Height is taken,
    // while Width and FPS, which have no stored value, keep what the fields held.
    RegistryKey::create(Hive::CurrentUser, persistence.stateKeyPath(), store)
        ->setDword("Height", 480);
    persistence.LoadState();
    EXPECT_EQ(settings.Height, 480);
    EXPECT_EQ(settings.FPS, 10.0);
    EXPECT_EQ(settings.Width, 500);
}

// The registry follows the rule of the options file here: an empty name never replaces the clip
// name, since there would be nothing to record into.
TEST_F(PersistenceFixture, EmptyFileNameInRegistryIsNotTaken) {
    RegistryKey::create(Hive::CurrentUser, persistence.stateKeyPath(), store)
        ->setText("AVIFileName", "");
    persistence.LoadState();
    EXPECT_EQ(settings.AVIFileName, "/docs/clip.avi");
}

TEST_F(PersistenceFixture, DumpWritesTheExactFormatAndADumpAfterADumpIsTheSame) {
    // An entry no setting knows and a differently spelt "width" stand in the file beforehand. The
    // dump must leave the first alone and update the second where it stands, with its own
    // spelling, instead of adding another "Width".
    writeFile(ini, "\"Foreign\"  \"kept\"\r\n\"width\"  1\r\n");
    settings.Width = 640;
    persistence.SaveState();
    persistence.SaveKeys();
    ASSERT_TRUE(persistence.dumpOptionsFile());
    std::string first = readFile(ini);
    EXPECT_TRUE(
        first.starts_with("\"Foreign\"  \"kept\"\r\n\"width\"  640\r\n\"Compressor\"  0\r\n"))
        << first;
    EXPECT_NE(first.find("\r\n\"AVIFileName\"  \"/docs/clip.avi\"\r\n"), std::string::npos);
    EXPECT_NE(first.find("\r\n\"FPS\"  10000\r\n"), std::string::npos);
    // The Keys settings follow the State settings, so the hot key entries end the file.
    EXPECT_TRUE(first.ends_with("\"Pan Modifiers\"  6\r\n\"Pan Locked\"  0\r\n"));
    EXPECT_EQ(first.find("SizeMult4"), std::string::npos);
    // The second dump starts from its own output, where every name is already present. Anything
    // appended twice or moved would change the bytes.
    ASSERT_TRUE(persistence.dumpOptionsFile());
    EXPECT_EQ(readFile(ini), first);
    EXPECT_TRUE(persistence.optionsList().empty());
}

TEST_F(PersistenceFixture, ADumpKeepsTheFilesPermissions) {
    writeFile(ini, "\"Foreign\"  \"kept\"\r\n");
    // A mode tighter than the usual default is chosen, so a dump that left a newly created file
    // behind with default permissions would be noticed.
    ASSERT_EQ(::chmod(ini.c_str(), 0600), 0);
    ASSERT_TRUE(persistence.dumpOptionsFile());
    struct stat info {};
    ASSERT_EQ(::stat(ini.c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode holds together with the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(readFile(ini).starts_with("\"Foreign\"  \"kept\"\r\n"));
}

// Settings that cannot reach the registry (its folder cannot be made: a file stands in the
// way) are reported as not saved, by the saves and by the import of an options file.
TEST_F(PersistenceFixture, SavesThatCannotReachTheRegistryReportFalse) {
    writeFile((dir / "blocker").string(), "a file, not a folder");
    // The folder's path leads through a plain file, so creating it must fail whatever rights the
    // user has.
    RegistryStore blocked{RegistryStore::filesBelow(dir / "blocker" / "registry")};
    // Replaces the reporter with one that does nothing, so the expected failures raise no
    // messages.
    blocked.setProblemReporter([](const std::string&) {});
    SettingsPersistence onBlocked{settings, blocked};
    onBlocked.setDefaultOptionsFile(ini);
    EXPECT_FALSE(onBlocked.SaveState());
    EXPECT_FALSE(onBlocked.SaveKeys());
    writeFile(ini, "\"Width\"  800\r\n");
    ASSERT_TRUE(onBlocked.ReadOptionsFile());
    EXPECT_FALSE(onBlocked.importOptionsList());
    // The import still puts the file's value into the field; its false result speaks of the
    // registry alone.
    EXPECT_EQ(settings.Width, 800);

    // The same settings and options file succeed with the ordinary store, which shows that the
    // blocked folder caused the failures.
    EXPECT_TRUE(persistence.SaveState());
    EXPECT_TRUE(persistence.SaveKeys());
    ASSERT_TRUE(persistence.ReadOptionsFile());
    EXPECT_TRUE(persistence.importOptionsList());
}

TEST_F(PersistenceFixture, ImportStoresFileValuesAndCurrentValuesForTheRest) {
    // StarSize is changed in the field only and is not in the file, so its stored 9 shows that the
    // import saves the whole set and not just the entries it read.
    settings.StarSize = 9;
    writeFile(ini, "\"FPS\"  7500\r\n\"LockPan Desc\"  \"Shift+F3\"\r\n");
    ASSERT_TRUE(persistence.ReadOptionsFile());
    persistence.importOptionsList();
    EXPECT_EQ(stored("State", "FPS"), RegValue::dword(7500));
    EXPECT_EQ(stored("State", "StarSize"), RegValue::dword(9));
    EXPECT_EQ(stored("Keys", "LockPan Desc"), RegValue::text("Shift+F3"));
    // The import has to undo its use of the list. With the mode left on, later loads and saves
    // would pass the registry by.
    EXPECT_FALSE(persistence.optionsMode());
    EXPECT_TRUE(persistence.optionsList().empty());
}

TEST_F(PersistenceFixture, OptionsFilesThatCannotBeOpenedOrWrittenReportFalse) {
    std::string missing = (dir / "missing.ini").string();
    EXPECT_FALSE(persistence.ReadOptionsFile(missing));
    // The path is remembered even though the file could not be opened.
    EXPECT_EQ(persistence.lastOptionsFilePath(), missing);
    // On Linux a folder can be opened for reading and only the read itself fails, so this is a
    // different failure from a missing file.
    std::filesystem::create_directories(dir / "folder.ini");
    EXPECT_FALSE(persistence.ReadOptionsFile((dir / "folder.ini").string()));
    persistence.optionsList().append("x", "1");
    EXPECT_FALSE(persistence.WriteOptionsFile(true, (dir / "no/such/dir.ini").string()));
    // A failed write empties the list as well, so its entries do not turn up in a later use.
    EXPECT_TRUE(persistence.optionsList().empty());
    EXPECT_TRUE(persistence.WriteOptionsFile(false));
}

// QueryValue with a null key answers from the options list, following the calling pattern of the
// Windows registry functions: size holds the room on entry and the need on return.
TEST_F(PersistenceFixture, QueryValueOnTheListReportsTheSpaceItNeeds) {
    persistence.optionsList().append("Name", "\"abcdef\"");
    persistence.optionsList().append("Num", "12");
    RegType type{};
    uint8_t buffer[8] = {'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z'};
    uint32_t size = 4;
    EXPECT_EQ(persistence.QueryValue(nullptr, "name", type, buffer, size), QueryResult::MoreData);
    // Six letters and the terminating null make 7. Offered 4 bytes, the call reports the need and
    // leaves the buffer untouched instead of filling it partly.
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(buffer[0], 'z');
    size = 8;
    EXPECT_EQ(persistence.QueryValue(nullptr, "NAME", type, buffer, size), QueryResult::Success);
    EXPECT_EQ(type, RegType::Sz);
    // Reading the buffer as a C string relies on the null being written: the last of the eight
    // bytes still holds a 'z'.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "abcdef");
    size = 4;
    EXPECT_EQ(persistence.QueryValue(nullptr, "Num", type, buffer, size), QueryResult::Success);
    // An entry's type comes from its text: in quotes it is a string, without them a number, which
    // needs exactly the 4 bytes offered.
    EXPECT_EQ(type, RegType::Dword);
    EXPECT_EQ(buffer[0], 12);
    EXPECT_EQ(persistence.QueryValue(nullptr, "None", type, buffer, size), QueryResult::NotFound);
    uint8_t bytes[2] = {1, 2};
    // The list can express only text and numbers. Binary data is refused, and no half-made entry
    // stays behind.
    EXPECT_FALSE(persistence.SetValue(nullptr, "Bin", RegType::Binary, bytes, 2));
    EXPECT_EQ(persistence.optionsList().find("Bin"), nullptr);
}

TEST_F(PersistenceFixture, RunFromAnOptionsFileUsesTheListForLoadsAndSaves) {
    writeFile(ini, "\"Width\"  800\r\n");
    // Setting the path is what makes the following loads and saves use the list; setOptionsMode is
    // not called here.
    persistence.setOptionsFilePath(ini);
    ASSERT_TRUE(persistence.ReadOptionsFile(ini));
    persistence.LoadState();
    EXPECT_EQ(settings.Width, 800);
    settings.Width = 1024;
    persistence.SaveState();
    persistence.SaveKeys();
    ASSERT_TRUE(persistence.WriteOptionsFile(true, ini));
    EXPECT_TRUE(readFile(ini).starts_with("\"Width\"  1024\r\n\"Compressor\"  0\r\n"));
    // The saves went to the list alone, so the state key was never created in the registry.
    EXPECT_FALSE(store.keyExists(Hive::CurrentUser, persistence.stateKeyPath()));
}

TEST_F(PersistenceFixture, ProfileValuesLiveUnderTheirOwnKeyOrInTheOptionsList) {
    EXPECT_EQ(persistence.GetProfileInt("Window", "IniReadTime", 0), 0u);
    EXPECT_TRUE(persistence.WriteProfileInt("Window", "IniReadTime", 1766000000u));
    EXPECT_TRUE(persistence.WriteProfileString("Vcheck", "NewVerURL", "https://a.example/"));
    RegistryStore fresh(RegistryStore::filesBelow(dir.path()));
    // Profile values have a key tree of their own, apart from the one that stored() reads, with
    // the section name as the last part.
    EXPECT_EQ(
        fresh.queryValue(Hive::CurrentUser, "Software\\Morvanix\\Zentrel 2\\Window", "IniReadTime"),
        RegValue::dword(1766000000u));
    EXPECT_EQ(persistence.GetProfileString("Vcheck", "NewVerURL", ""), "https://a.example/");
    EXPECT_EQ(persistence.GetProfileString("Vcheck", "Message", "none"), "none");

    // While running from an options file the values travel in its list.
    writeFile(ini, "\"lvMajor\"  2\r\n\"Message\"  \"Hello\"\r\n");
    persistence.setOptionsFilePath(ini);
    ASSERT_TRUE(persistence.ReadOptionsFile(ini));
    // The section plays no part in the list: the file has bare names, and "lvMajor" is found for
    // "Vcheck" all the same.
    EXPECT_EQ(persistence.GetProfileInt("Vcheck", "lvMajor", 0), 2u);
    // A text entry asked for as a number counts as missing, so the caller's 7 comes back and not
    // 0.
    EXPECT_EQ(persistence.GetProfileInt("Vcheck", "Message", 7), 7u);
    EXPECT_EQ(persistence.GetProfileString("Vcheck", "Message", ""), "Hello");
    // This name was written to the registry above. Getting the caller's default shows that the
    // registry is not asked when the list lacks a name.
    EXPECT_EQ(persistence.GetProfileString("Vcheck", "NewVerURL", "x"), "x");
    persistence.WriteProfileInt("Vcheck", "lvMinor", 5);
    persistence.WriteProfileString("Vcheck", "AdEngine", "none");
    ASSERT_TRUE(persistence.WriteOptionsFile(true, ini));
    // New entries follow those read, in the order written, and no setting appears because
    // SaveState was not called.
    EXPECT_EQ(readFile(ini),
              "\"lvMajor\"  2\r\n\"Message\"  \"Hello\"\r\n\"lvMinor\"  5\r\n"
              "\"AdEngine\"  \"none\"\r\n");
}

}  // namespace
