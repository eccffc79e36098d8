// The automation object's description: one numbering for properties and methods, bus types as
// the table says, and an introspection document with every member; "-regonly"'s files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "TempFolder.h"
#include "automation/AutomationIntrospection.h"
#include "automation/AutomationMethods.h"
#include "automation/AutomationRegistration.h"

namespace zentrel {
namespace {

// The set holds distinct numbers, so 54 of them with 1 as the lowest and 54 as the highest leave
// no gap. Adding a member means updating these figures.
TEST(AutomationTable, PropertiesAndMethodsNumberOneToFiftyFour) {
    std::set<int32_t> ids;
    for (const auto& p : automationProperties()) ids.insert(p.dispId);
    for (const auto& m : automationMethods()) ids.insert(m.dispId());
    EXPECT_EQ(ids.size(), 54u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 54);
    EXPECT_EQ(automationMethods().size(), 32u);
}

// The letters are D-Bus type codes: n is a 16-bit integer, i a 32-bit integer, b a boolean and s a
// string.
struct SignatureCase {
    const char* method;
    // One letter per parameter in call order: "is" is a note number followed by a text.
    const char* parameters;
    char result;  // 0 for none
};

// Names the method in a failure message, in place of the struct's raw bytes.
void PrintTo(const SignatureCase& c, std::ostream* os) {
    *os << c.method;
}

class MethodSignatures : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(MethodSignatures, FollowTheDispatchTypes) {
    const AutomationMethod* m = findMethod(GetParam().method);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(busSignature(*m), GetParam().parameters);
    // A void method has no result type to look up, so it is mapped to the 0 the table uses for
    // none.
    EXPECT_EQ(m->result ? busTypeCode(*m->result) : 0, GetParam().result);
}

// Widths differ between members and are part of the interface: tab and compressor indexes are n,
// note numbers are i. StartRec's result is n although CaptureSingleFrame's, also 0 or 1, is b.
INSTANTIATE_TEST_SUITE_P(Cases, MethodSignatures,
                         ::testing::Values(SignatureCase{"StartRec", "", 'n'},
                                           SignatureCase{"ShowWindow", "", 0},
                                           SignatureCase{"CaptureSingleFrame", "", 'b'},
                                           SignatureCase{"ListCompressor", "n", 's'},
                                           SignatureCase{"ConfigureCompressor", "i", 'b'},
                                           SignatureCase{"DeleteTab", "n", 0},
                                           SignatureCase{"CreateNote", "s", 'b'},
                                           SignatureCase{"GetNumNotes", "", 'i'},
                                           SignatureCase{"SetNoteText", "is", 'b'},
                                           SignatureCase{"GetNoteWindowHandle", "i", 'i'},
                                           SignatureCase{"SetNoteFontHeight", "ii", 'b'}));

// The loops follow the tables, so a newly added member is checked without touching this test.
TEST(AutomationTable, TheDescriptionNamesEveryMemberWithItsType) {
    const std::string xml = automation::introspectionDocument();
    EXPECT_NE(xml.find("<interface name=\"org.zentrel.Zenli2.Application\">"), std::string::npos);
    for (const auto& p : automationProperties()) {
        // The whole element is matched as text, so attribute order and spacing count as well as
        // name, type and access.
        const std::string element = "<property name=\"" + std::string(p.name) + "\" type=\"" +
                                    busTypeCode(p.type) + "\" access=\"readwrite\"/>";
        EXPECT_NE(xml.find(element), std::string::npos) << element;
    }
    for (const auto& m : automationMethods()) {
        EXPECT_NE(xml.find("<method name=\"" + std::string(m.name) + "\">"), std::string::npos)
            << m.name;
    }
    // The loop above takes its types from busTypeCode, so a wrong letter there could go unnoticed.
    // These three are written out to pin the 16-bit, 32-bit and double cases independently.
    EXPECT_NE(xml.find("<property name=\"StartX\" type=\"n\""), std::string::npos);
    EXPECT_NE(xml.find("<property name=\"SoundSampRate\" type=\"i\""), std::string::npos);
    EXPECT_NE(xml.find("<property name=\"FrameRate\" type=\"d\""), std::string::npos);
}

// The build's installed copy is the generated one.
TEST(AutomationTable, TheInstalledDescriptionIsTheGeneratedOne) {
    // A missing file reads as an empty text and fails the comparison, just as an outdated copy
    // does.
    std::ifstream in(ZENTREL_BIN_DIR "/org.zentrel.Zenli2.Application.xml");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), automation::introspectionDocument());
}

TEST(AutomationRegistration, WritesTheActivationFileAndTheDescription) {
    test::TempFolder folder;
    // Neither a/services nor b/interfaces exists yet, so writeRegistration has to create the
    // folders on the way.
    const automation::RegistrationFiles files{folder / "a/services/org.zentrel.Zenli2.service",
                                              folder / "b/interfaces/x.xml"};
    std::string error;
    // The space in the path is deliberate: the Exec line must quote the program, or the bus would
    // split the path into two arguments.
    ASSERT_TRUE(automation::writeRegistration(files, "/opt/my programs/Zenli2", &error)) << error;
    std::ifstream service(files.serviceFile);
    std::stringstream text;
    text << service.rdbuf();
    EXPECT_EQ(text.str(),
              "[D-BUS Service]\nName=org.zentrel.Zenli2\n"
              "Exec=\"/opt/my programs/Zenli2\" -AutomationFactory\n");
    EXPECT_TRUE(std::filesystem::exists(files.interfaceFile));
}

TEST(AutomationRegistration, SaysWhyWhenAFileCannotBeWritten) {
    test::TempFolder folder;
    // The temporary stream closes at the end of the statement, leaving a plain file under which no
    // folder can be made.
    std::ofstream(folder / "blocker") << "a file where a folder should be";
    const automation::RegistrationFiles files{folder / "blocker/services/z.service",
                                              folder / "ok/z.xml"};
    std::string error;
    EXPECT_FALSE(automation::writeRegistration(files, "/usr/bin/Zenli2", &error));
    // The message must name the path that got in the way, not just report failure.
    EXPECT_NE(error.find("blocker"), std::string::npos) << error;
    // Empty paths are refused too, with the same false result.
    EXPECT_FALSE(automation::writeRegistration({}, "/usr/bin/Zenli2", &error));
}

// An uninstall takes back the registration of the program it removes, and only that: another
// copy's registration, or a file the user changed, stays with its document; the other files
// of the bus's folders are never touched.
struct RemovalCase {
    // Also becomes the test's name through the lambda at the end of the suite, so it has to be
    // unique and made of letters, digits or underscores.
    const char* name;
    const char* registeredProgram;  // nullptr: nothing registered
    bool edited;                    // the activation file changed after it was written
    // Whether the registration is expected to go; with nothing registered this stays false, as
    // there is nothing to take back.
    bool removed;
};

class RegistrationRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(RegistrationRemoval, TakesBackOnlyTheRegistrationOfTheRemovedProgram) {
    const RemovalCase& c = GetParam();
    test::TempFolder folder;
    const automation::RegistrationFiles files{folder / "services/org.zentrel.Zenli2.service",
                                              folder / "interfaces/x.xml"};
    // Made here because in the case with nothing registered no writeRegistration call creates it,
    // and the other program's file needs it.
    std::filesystem::create_directories(folder / "services");
    std::ofstream(folder / "services/org.example.Other.service") << "[D-BUS Service]\n";
    std::string error;
    if (c.registeredProgram) {
        ASSERT_TRUE(automation::writeRegistration(files, c.registeredProgram, &error)) << error;
    }
    // Appending leaves the Exec line intact, so this case shows that naming the right program is
    // not enough once the file differs from what was written. The stream closes at once, so the
    // change is on disk before the removal.
    if (c.edited) std::ofstream(files.serviceFile, std::ios::app) << "# mine\n";
    // The removed program is given by two paths, and a registration naming either one counts as
    // its own.
    automation::removeRegistration(files, {"/opt/my programs/Zenli2", "/opt/resolved/Zenli2"});
    const bool registered = c.registeredProgram && !c.removed;
    EXPECT_EQ(std::filesystem::exists(files.serviceFile), registered);
    // The interface description shares the fate of the activation file: both go or both stay.
    EXPECT_EQ(std::filesystem::exists(files.interfaceFile), registered);
    EXPECT_TRUE(std::filesystem::exists(folder / "services/org.example.Other.service"));
}

// AFolderBelowIt shares the leading folder and the program's file name with the removed path but
// is another program, so matching by prefix or by file name alone would wrongly remove it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationRemoval,
    ::testing::Values(RemovalCase{"TheRemovedProgram", "/opt/my programs/Zenli2", false, true},
                      RemovalCase{"ItsResolvedPath", "/opt/resolved/Zenli2", false, true},
                      RemovalCase{"AnotherCopy", "/usr/bin/Zenli2", false, false},
                      RemovalCase{"AFolderBelowIt", "/opt/my programs/bin/Zenli2", false, false},
                      RemovalCase{"EditedByTheUser", "/opt/my programs/Zenli2", true, false},
                      RemovalCase{"NothingRegistered", nullptr, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// XDG_DATA_HOME decides the folder when set; without it the files go below HOME in .local/share,
// as the second half checks.
TEST(AutomationRegistration, UsesTheUserDataFolder) {
    ::setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    EXPECT_EQ(automation::userRegistrationFiles().serviceFile,
              "/somewhere/data/dbus-1/services/org.zentrel.Zenli2.service");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(automation::userRegistrationFiles().interfaceFile,
              "/home/u/.local/share/dbus-1/interfaces/org.zentrel.Zenli2.Application.xml");
}

}  // namespace
}  // namespace zentrel
