// The version check's rules without a network or a display: reading the version file, the
// stored values, the addresses it fetches and opens, and when the bar and the background check
// are due.
#include <gtest/gtest.h>

#include <string>

#include "FakeProfile.h"
#include "versioncheck/CheckSchedule.h"
#include "versioncheck/VersionAddress.h"
#include "versioncheck/VersionCheck.h"
#include "versioncheck/VersionFile.h"
#include "versioncheck/VersionState.h"

namespace zentrel::versioncheck {
namespace {

using test::FakeProfile;

// rank() weighs the parts as major * 10000 + minor * 100 + the third number: 2.10.5 gives 20000 +
// 1000 + 5 = 21005, and 2.9.30 gives 20000 + 900 + 30 = 20930. The higher minor number therefore
// wins although 5 is below 30. The comparison is strict, so a version is not newer than itself. A
// major number of 4000000000 ranks at 40000000000000, which no longer fits 32 bits.
TEST(VersionNumberRank, HigherMinorBeatsHigherBuild) {
    const VersionNumber newest{2, 10, 5};
    const VersionNumber running{2, 9, 30};
    EXPECT_EQ(newest.rank(), 21005);
    EXPECT_EQ(running.rank(), 20930);
    EXPECT_TRUE(newest.isNewerThan(running));
    EXPECT_FALSE(running.isNewerThan(newest));
    EXPECT_FALSE(running.isNewerThan(running));
    // Numbers near the 32-bit limit rank without wrapping round.
    EXPECT_TRUE((VersionNumber{4000000000u, 0, 0}).isNewerThan(running));
}

// expected is empty where the line must be refused as a whole; a line with too few numbers does
// not yield a partly filled version.
struct VersionLineCase {
    const char* text;
    std::optional<VersionNumber> expected;
};

// Googletest finds PrintTo by argument-dependent lookup and uses it to describe a failing
// parameter; otherwise the report would show the raw bytes of the struct. The quotes make leading
// blanks and the empty text visible.
void PrintTo(const VersionLineCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class VersionLine : public ::testing::TestWithParam<VersionLineCase> {};

TEST_P(VersionLine, ReadsThreeUnsignedNumbers) {
    auto parsed = VersionFile::parseVersion(GetParam().text);
    // ASSERT rather than EXPECT: if a version was read where none is expected, the comparison
    // below would dereference an empty optional.
    ASSERT_EQ(parsed.has_value(), GetParam().expected.has_value()) << GetParam().text;
    if (parsed) {
        EXPECT_EQ(*parsed, *GetParam().expected) << GetParam().text;
    }
}

// Blanks and tabs separate the numbers, a plus sign is accepted and text after the third number is
// ignored. "2.10.5" fails because the first number ends at the dot and no second one can be read
// there. 4294967295 is the largest 32-bit value; one more is refused instead of wrapping to 0, and
// "-1" is refused instead of turning into a large positive number.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionLine,
    ::testing::Values(VersionLineCase{"2 10 5", VersionNumber{2, 10, 5}},
                      VersionLineCase{"  2\t10  5 beta", VersionNumber{2, 10, 5}},
                      VersionLineCase{"+3 0 1", VersionNumber{3, 0, 1}},
                      VersionLineCase{"4294967295 0 0", VersionNumber{4294967295u, 0, 0}},
                      VersionLineCase{"2 10", std::nullopt},
                      VersionLineCase{"2.10.5", std::nullopt},
                      VersionLineCase{"-1 0 0", std::nullopt},
                      VersionLineCase{"4294967296 0 0", std::nullopt},
                      VersionLineCase{"", std::nullopt}));

// The lines end in CR LF while the expected values carry no CR, so trimming a line has to remove
// it too. An unknown key leaves the values already read as they are.
TEST(VersionFileParse, EveryKeySetsItsValue) {
    const auto values = VersionFile::parse(
        "Version: 2 10 5\r\n"
        "AdEngine: none\r\n"
        "NewVerMsg: Version 2.10.5 records faster.\r\n"
        "NewVerURL: https://morvanix.example.com/zentrel/new\r\n"
        "Message: Nothing new.\r\n"
        "MessageURL: https://morvanix.example.com/zentrel/news\r\n"
        "Unknown: ignored\r\n");
    ASSERT_TRUE(values.version);
    EXPECT_EQ(*values.version, (VersionNumber{2, 10, 5}));
    EXPECT_EQ(values.adEngine, "none");
    EXPECT_EQ(values.newVersionMessage, "Version 2.10.5 records faster.");
    EXPECT_EQ(values.newVersionLink, "https://morvanix.example.com/zentrel/new");
    EXPECT_EQ(values.message, "Nothing new.");
    EXPECT_EQ(values.messageLink, "https://morvanix.example.com/zentrel/news");
}

// The two lines that must not match come after the good Message line, so that accepting either of
// them would show up as a changed message.
TEST(VersionFileParse, KeysMustStartTheTrimmedLineWithTheirBlank) {
    const auto values = VersionFile::parse(
        "\t \x01Message: padded\x7f\n"  // leading controls go; 127 is text and stays
        "message: lower case\n"
        "Message:no blank\n"
        "  Version: 1 2 3  \n");
    EXPECT_EQ(values.message, "padded\x7f");
    ASSERT_TRUE(values.version);
    EXPECT_EQ(*values.version, (VersionNumber{1, 2, 3}));
}

TEST(VersionFileParse, TrimsControlsButNotTextBytesAboveAscii) {
    // UTF-8 "é" at both ends: its bytes are 0xC3 0xA9, above 32 however a char is signed.
    const auto values = VersionFile::parse("Message: \xC3\xA9t\xC3\xA9\x1f\x1f\n");
    EXPECT_EQ(values.message, "\xC3\xA9t\xC3\xA9");
}

// "Message: " has 9 characters, so the first line is 309 long: the first piece takes 254, the
// second the remaining 55, and the Version line comes third.
TEST(VersionFileParse, LongLinesAreReadInPiecesOf254) {
    const std::string value(300, 'x');
    const auto lines = VersionFile::readLines("Message: " + value + "\nVersion: 1 0 0\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), VersionFile::MaxLineChars);
    EXPECT_EQ(lines[1], std::string(300 + 9 - 254, 'x'));
    EXPECT_EQ(lines[2], "Version: 1 0 0");
    // parse() works on the same pieces. The first keeps 254 - 9 = 245 characters of the value; the
    // 55 left over begin with no key and are dropped, so a message is cut at 245 characters.
    const auto values = VersionFile::parse("Message: " + value + "\n");
    EXPECT_EQ(values.message, std::string(254 - 9, 'x'));

    // The rest of a long line is a line of its own: a key there is read.
    const std::string filler(254, 'f');
    // The filler is exactly one piece long, which puts the key at the start of the next piece.
    // With 253 characters the V would end the first piece, with 255 an f would stand before the
    // key, and neither would be read.
    const auto split = VersionFile::parse(filler + "Version: 5 6 7\n");
    ASSERT_TRUE(split.version);
    EXPECT_EQ(*split.version, (VersionNumber{5, 6, 7}));
}

// A missing version is an empty optional and not 0.0.0, which lets the caller tell "no version
// given" from a real number and keep what it has stored.
TEST(VersionFileParse, WithoutVersionLineNoVersionAndDamagedLineKeepsEarlierOne) {
    EXPECT_FALSE(VersionFile::parse("Message: hello\n").version);
    const auto values = VersionFile::parse("Version: 3 1 4\nVersion: garbage\n");
    ASSERT_TRUE(values.version);
    EXPECT_EQ(*values.version, (VersionNumber{3, 1, 4}));
}

// The stored newest version equals the running one, so nothing newer is known at the start, and
// the dismissed mark is set, so a test can see whether a check clears it.
class StoredValues : public ::testing::Test {
protected:
    StoredValues() {
        profile.ints[FakeProfile::key("Vcheck", "lvMajor")] = 2;
        profile.ints[FakeProfile::key("Vcheck", "lvMinor")] = 9;
        profile.ints[FakeProfile::key("Vcheck", "lvFix")] = 30;
        profile.ints[FakeProfile::key("Vcheck", "lvAsked")] = 1;
        profile.ints[FakeProfile::key("Vcheck", "VerCheckDays")] = 14;
        profile.ints[FakeProfile::key("Vcheck", "LastVerCheck")] = 1000;
        profile.strings[FakeProfile::key("Vcheck", "Message")] = "old message";
        profile.strings[FakeProfile::key("Vcheck", "MessageURL")] = "https://old.example/";
        state.running = {2, 9, 30};
        state.load(profile);
        // The count starts after loading, so that a test sees just the writes of the check it
        // runs.
        profile.writes = 0;
    }

    FakeProfile profile;
    VersionState state;
};

// The fixture stores no address for the version file, so the built-in default has to come out of
// load().
TEST_F(StoredValues, LoadReadsEveryValue) {
    EXPECT_EQ(state.newest, (VersionNumber{2, 9, 30}));
    EXPECT_TRUE(state.asked);
    EXPECT_EQ(state.checkDays, 14);
    EXPECT_EQ(state.lastVerCheckSec, 1000);
    EXPECT_EQ(state.message, "old message");
    EXPECT_EQ(state.versionInfoAddress, VersionState::DefaultVersionInfoAddress);
    EXPECT_FALSE(state.newerAvailable());
}

TEST_F(StoredValues, FetchedFileSetsValuesClearsDismissedAndKeepsTheInterval) {
    FetchOutcome fetched{FetchOutcome::Kind::Fetched,
                         "Version: 2 10 5\nNewVerMsg: new!\nNewVerURL: https://n.example/x\n",
                         {}};
    EXPECT_TRUE(CheckForNewVersion(state, profile, fetched, 5000));
    EXPECT_EQ(profile.intValue("lvMajor"), 2u);
    EXPECT_EQ(profile.intValue("lvMinor"), 10u);
    EXPECT_EQ(profile.intValue("lvFix"), 5u);
    // The mark was 1 in the fixture. Clearing it is what lets the bar come up again after an
    // earlier dismissal.
    EXPECT_EQ(profile.intValue("lvAsked"), 0u);
    EXPECT_EQ(profile.intValue("LastVerCheck"), 5000u);
    EXPECT_EQ(profile.stringValue("NewVerURL"), "https://n.example/x");
    // Keys the file does not carry keep what was stored.
    EXPECT_EQ(profile.stringValue("Message"), "old message");
    EXPECT_EQ(profile.stringValue("MessageURL"), "https://old.example/");
    // The new-version message is shown, never stored.
    EXPECT_EQ(state.newVersionMessage, "new!");
    EXPECT_EQ(profile.strings.count(FakeProfile::key("Vcheck", "NewVerMsg")), 0u);
    // The interval is written only when it changed since start-up.
    EXPECT_EQ(profile.intValue("VerCheckDays"), 14u);
    // Removing the stored interval makes a needless write visible: state still holds the 14 it
    // loaded, so the next check must not create the key again. Once the value is 30 it differs
    // from the loaded one and is written.
    profile.ints.erase(FakeProfile::key("Vcheck", "VerCheckDays"));
    EXPECT_TRUE(CheckForNewVersion(state, profile, fetched, 5001));
    EXPECT_FALSE(profile.hasInt("VerCheckDays"));
    state.checkDays = 30;
    EXPECT_TRUE(CheckForNewVersion(state, profile, fetched, 5002));
    EXPECT_EQ(profile.intValue("VerCheckDays"), 30u);
    EXPECT_TRUE(state.newerAvailable());
}

// Such a file still counts as a successful check: the call returns true and the message is taken
// over, while the version stays as stored.
TEST_F(StoredValues, FileWithoutVersionKeepsTheNewestVersion) {
    FetchOutcome fetched{FetchOutcome::Kind::Fetched, "Message: hello\n", {}};
    EXPECT_TRUE(CheckForNewVersion(state, profile, fetched, 5000));
    EXPECT_EQ(state.newest, (VersionNumber{2, 9, 30}));
    EXPECT_EQ(profile.intValue("lvMinor"), 9u);
    EXPECT_EQ(state.message, "hello");
}

TEST_F(StoredValues, NothingFetchedChangesNothingAndUnreadableRecordsTheAttempt) {
    // A copy from before both calls, since the calls work on the fixture's state directly.
    const VersionState before = state;
    EXPECT_FALSE(CheckForNewVersion(state, profile, FetchOutcome{}, 5000));
    EXPECT_EQ(profile.writes, 0);
    EXPECT_EQ(state.lastVerCheckSec, before.lastVerCheckSec);
    EXPECT_TRUE(state.asked);

    // A file that arrived but could not be read also returns false, yet its time is stored. The
    // single write is LastVerCheck; the version and the dismissed mark stay, so a failed read does
    // not bring a dismissed bar back.
    EXPECT_FALSE(CheckForNewVersion(
        state, profile, FetchOutcome{FetchOutcome::Kind::Unreadable, {}, "disk full"}, 6000));
    EXPECT_EQ(profile.writes, 1);
    EXPECT_EQ(profile.intValue("LastVerCheck"), 6000u);
    EXPECT_EQ(state.lastVerCheckSec, 6000);
    EXPECT_TRUE(state.asked);
    EXPECT_EQ(state.newest, before.newest);
}

// The code goes between the base address and ".txt", as in ver + DE + .txt. An empty code is
// treated like EN and adds nothing.
TEST(VersionFileAddress, EnglishBuildFetchesBaseAndTxtOtherLanguagesInsertTheirCode) {
    EXPECT_EQ(VersionAddress::versionFileAddress("https://h.example/ver", "EN"),
              "https://h.example/ver.txt");
    EXPECT_EQ(VersionAddress::versionFileAddress("https://h.example/ver", "DE"),
              "https://h.example/verDE.txt");
    EXPECT_EQ(VersionAddress::versionFileAddress("https://h.example/ver", ""),
              "https://h.example/ver.txt");
}

// The two answers are independent: a plain http page on a remote host may be opened in the browser
// but must not be the source of a download.
struct AddressCase {
    const char* address;
    bool download;
    bool open;
};

void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << c.address;
}

class AddressRules : public ::testing::TestWithParam<AddressCase> {};

// Both rules are asked about the same address, so each row also pins down where they differ.
TEST_P(AddressRules, HttpsEverywhereHttpOnlyFromLoopbackLinksOnlyWeb) {
    EXPECT_EQ(VersionAddress::isDownloadAllowed(GetParam().address), GetParam().download)
        << GetParam().address;
    EXPECT_EQ(VersionAddress::isOpenableLink(GetParam().address), GetParam().open)
        << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressRules,
    ::testing::Values(
        AddressCase{"https://morvanix.example.com/zentrel/version.txt", true, true},
        AddressCase{"HTTPS://Morvanix.example.com/v.txt", true, true},
        AddressCase{"http://morvanix.example.com/v.txt", false, true},
        AddressCase{"http://127.0.0.1:8080/v.txt", true, true},
        AddressCase{"http://127.5.4.3/v.txt", true, true},
        AddressCase{"http://localhost:99/v.txt", true, true},
        AddressCase{"http://[::1]:99/v.txt", true, true},
        AddressCase{"http://127.0.0.1.evil.example/v.txt", false, true},
        AddressCase{"http://128.0.0.1/v.txt", false, true},
        AddressCase{"http://127.0.0.1@evil.example/v.txt", false, true},
        AddressCase{"http://evil.example@127.0.0.1/v.txt", true, true},
        AddressCase{"http://127.0.0.1\\@evil.example/v.txt", false, false},
        AddressCase{"file:///etc/passwd", false, false},
        AddressCase{"/usr/bin/xterm", false, false}, AddressCase{"xterm -e sh", false, false},
        AddressCase{"javascript:alert(1)", false, false},
        AddressCase{"ftp://h.example/v.txt", false, false}, AddressCase{"https://", false, false},
        AddressCase{"https:///etc/passwd", false, false},
        AddressCase{"https://h.example/a b", false, false},
        AddressCase{"https://h.example/\n", false, false}, AddressCase{"", false, false}));

// The bar takes its link from 5 characters on: "abcd" gives way to the home page, "abcde" is
// returned as it is. Length is all that counts here; whether the address may be opened is a
// separate question.
TEST(LinkChoice, BarAndDialogFallBackToTheHomePage) {
    const std::string home = "https://home.example/";
    EXPECT_EQ(VersionAddress::barLink("https://n.example/", home), "https://n.example/");
    EXPECT_EQ(VersionAddress::barLink("abcd", home), home);
    EXPECT_EQ(VersionAddress::barLink("abcde", home), "abcde");
    EXPECT_EQ(VersionAddress::barLink("", home), home);
    // The first argument selects the new-version link when true and the message link when false.
    EXPECT_EQ(VersionAddress::dialogLink(true, "https://n.example/", "https://m.example/", home),
              "https://n.example/");
    EXPECT_EQ(VersionAddress::dialogLink(false, "https://n.example/", "https://m.example/", home),
              "https://m.example/");
    EXPECT_EQ(VersionAddress::dialogLink(false, "https://n.example/", "http:/x", home), home);
    EXPECT_EQ(VersionAddress::dialogLink(false, "", "http://xy", home), "http://xy");
}

class BarRule : public ::testing::Test {
protected:
    BarRule() { state.running = {2, 9, 30}; }
    VersionState state;
};

// The second argument says whether a bar is already open. An older stored version, 2.9.29 with
// rank 20929 against 20930, must not raise the bar either.
TEST_F(BarRule, DueOnlyWhenNewerNotDismissedAndNoneOpen) {
    state.newest = {2, 9, 30};
    EXPECT_FALSE(CheckSchedule::barDue(state, false));
    state.newest = {2, 9, 29};
    EXPECT_FALSE(CheckSchedule::barDue(state, false));
    state.newest = {2, 10, 5};
    EXPECT_TRUE(CheckSchedule::barDue(state, false));
    EXPECT_FALSE(CheckSchedule::barDue(state, true));
    // The newest version is still 2.10.5 here, so the dismissed mark alone holds the bar back.
    state.asked = true;
    EXPECT_FALSE(CheckSchedule::barDue(state, false));
}

// One deactivation after another, each with the wall clock's reading and the outcome.
struct DeactivationStep {
    int64_t nowSec;
    bool checkStarts;
    // Can move although checkStarts is false: a deactivation past the gap counts as an attempt
    // even when the days then rule out a check.
    int64_t lastAttemptAfter;
};

// startAttemptSec comes last with a default, so that a row names it only when it matters.
struct ScheduleCase {
    const char* name;
    int32_t checkDays;
    int64_t lastVerCheckSec;
    std::vector<DeactivationStep> steps;
    // The attempt the run starts with (0: none).
    int64_t startAttemptSec = 0;
};

void PrintTo(const ScheduleCase& c, std::ostream* out) {
    *out << c.name;
}

class BackgroundCheckRule : public ::testing::TestWithParam<ScheduleCase> {};

// One schedule runs through all steps, because each answer depends on the attempt left by the step
// before. The state is not touched in between, so a started check never counts as a success here.
TEST_P(BackgroundCheckRule, FollowsTheGapAndTheDays) {
    VersionState state;
    state.checkDays = GetParam().checkDays;
    state.lastVerCheckSec = GetParam().lastVerCheckSec;
    CheckSchedule schedule;
    schedule.setLastAttempt(GetParam().startAttemptSec);
    int step = 0;
    for (const DeactivationStep& s : GetParam().steps) {
        EXPECT_EQ(schedule.onDeactivation(state, s.nowSec), s.checkStarts)
            << GetParam().name << " step " << step;
        EXPECT_EQ(schedule.lastAttemptSec(), s.lastAttemptAfter)
            << GetParam().name << " step " << step;
        ++step;
    }
}

constexpr int64_t Day = 86400;
// A fixed time, far more than 600 s after 0, so the gap does not hold back the first step of a run
// without an earlier attempt.
constexpr int64_t T0 = 1'800'000'000;

// An interval of 0 or less stops everything, and the attempt is not even noted. Otherwise more
// than 600 s must have passed since the last attempt; then the time is noted and the distance to
// the last check is compared with the days. In "recent" the distances are 100 s and 800 s, under
// one day, so nothing starts although the attempt moves. In the last case T0 + 30 is 570 s after
// the attempt at T0 - 540, and T0 + 61 is 601 s after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackgroundCheckRule,
    ::testing::Values(
        // Checked ten days ago, every 7 days: the first deactivation checks, the next within
        // 600 s does not, one after 601 s does again (the check in between did not succeed).
        ScheduleCase{"due",
                     7,
                     T0 - 10 * Day,
                     {{T0, true, T0}, {T0 + 600, false, T0}, {T0 + 601, true, T0 + 601}}},
        // Checked 7 days ago to the second: not more than the interval yet.
        ScheduleCase{
            "exactly the interval", 7, T0 - 7 * Day, {{T0, false, T0}, {T0 + 601, true, T0 + 601}}},
        // A last check in the future (the clock was set back) counts by its distance.
        ScheduleCase{"last check in the future", 1, T0 + 2 * Day, {{T0, true, T0}}},
        ScheduleCase{"recent", 1, T0 - 100, {{T0, false, T0}, {T0 + 700, false, T0 + 700}}},
        // The clock went back after an attempt: no time passed, so no attempt until the clock
        // is 600 s past that attempt again.
        ScheduleCase{"clock backwards",
                     7,
                     T0 - 10 * Day,
                     {{T0, true, T0},
                      {T0 - 5000, false, T0},
                      {T0 + 599, false, T0},
                      {T0 + 601, true, T0 + 601}}},
        ScheduleCase{"interval 0: never", 0, 0, {{T0, false, 0}, {T0 + 10 * Day, false, 0}}},
        ScheduleCase{"negative interval: never", -1, 0, {{T0, false, 0}}},
        // The program counts its start (at T0) as an attempt 540 s before it: a deactivation
        // in the first minute does not check, one after it does.
        ScheduleCase{"a minute after the start",
                     7,
                     T0 - 10 * Day,
                     {{T0 + 30, false, T0 - 540}, {T0 + 61, true, T0 + 61}},
                     T0 - 540}),
    [](const auto& info) {
        // Googletest accepts just letters, digits and underscores in a test name and wants each
        // name once, so "interval 0: never" becomes "interval_0__never". New rows must still
        // differ after this replacement.
        std::string name = info.param.name;
        for (char& c : name) {
            // isalnum is undefined for negative values, which a plain char can hold, hence the
            // cast.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
}  // namespace zentrel::versioncheck
