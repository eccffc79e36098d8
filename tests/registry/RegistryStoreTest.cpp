/*
 * Puts registry hives kept as REGEDIT4 text files through writing, rereading, sharing between
 * stores and processes, damage and failed saves. The usual path is to change a hive through a
 * RegistryKey, let the key close or go out of scope so that the change reaches the file, then ask
 * a second store on the same files what it reads. The shared fixture supplies the folder, the hive
 * paths and a list that gathers reported problems, so an empty list at the end means that its
 * stores complained of nothing. Two tests run their stores in forked children and judge them by
 * exit status.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryStore.h"
#include "registry/RegistryTree.h"

using namespace zentrel;
using zentrel::test::readFile;
using zentrel::test::TempFolder;
using zentrel::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Written in capitals here while other tests write "Software": both spell the same key, since
// lookups ignore case.
constexpr const char* AppKey = "SOFTWARE\\Morvanix\\Zentrel\\State";

// A hive file with one key line `depth` keys deep.
std::string nestedKeyFile(int depth) {
    // Only the deepest key gets a line. A depth of 2 gives [HKEY_CURRENT_USER\k\k] with the value
    // x = 1 below it, so the reader has to make the key k above it by itself.
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER";
    for (int i = 0; i < depth; ++i) text += "\\k";
    return text + "]\n\"x\"=dword:00000001\n";
}

// The order of the members matters: files is worked out from dir, so dir has to be built first.
struct StoreFixture : ::testing::Test {
    TempFolder dir;
    RegistryStore::Files files = RegistryStore::filesBelow(dir.path());
    std::vector<std::string> problems;

    // A new store has nothing in memory from earlier ones, so its answers can only come from the
    // files. The reporters of all stores made here add to the one problems list through this
    // fixture, so a store must not outlive the test.
    std::unique_ptr<RegistryStore> newStore() {
        auto store = std::make_unique<RegistryStore>(files);
        store->setProblemReporter([this](const std::string& m) { problems.push_back(m); });
        return store;
    }
};

struct ValueCase {
    const char* label;
    RegValue value;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in its messages instead
// of a dump of the value's bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.label;
}

// StoreFixture brings the ::testing::Test base and WithParamInterface adds GetParam(); TEST_P
// needs both.
struct ValueRoundTrip : StoreFixture, ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueRoundTrip, ValueComesBackFromTheFileUnchanged) {
    {
        // No save is called: at the closing brace the key goes first, then the store it refers to,
        // and by then the value has to be in the file.
        auto store = newStore();
        auto key = RegistryKey::create(Hive::CurrentUser, AppKey, *store);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->setValue("Value", GetParam().value));
    }
    auto store = newStore();
    EXPECT_EQ(store->queryValue(Hive::CurrentUser, AppKey, "Value"), GetParam().value);
    EXPECT_TRUE(problems.empty());
}

// The cases aim at what a text format could spoil: quotes, backslashes and line breaks, text that
// looks like a key line, and bytes that do not fit their type, such as a Dword of two bytes or
// text without its closing zero. The label also becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Types, ValueRoundTrip,
    ::testing::Values(
        ValueCase{"Dword", RegValue::dword(0xdeadbeef)}, ValueCase{"DwordZero", RegValue::dword(0)},
        ValueCase{"Text", RegValue::text("/home/me/Documents/clip.avi")},
        ValueCase{"EmptyText", RegValue::text("")},
        ValueCase{"TextWithQuotesAndBackslashes", RegValue::text("C:\\a \"b\" \\\\c\\")},
        ValueCase{"TextWithLineBreaksAndTabs", RegValue::text("one\ntwo\r\n\tthree")},
        ValueCase{"TextWithBrackets", RegValue::text("[HKEY_CURRENT_USER\\x]\n\"y\"=dword:1")},
        ValueCase{"EightBitText", RegValue::text("caf\xe9 \xc3\xa9t\xc3\xa9")},
        ValueCase{"TextWithEmbeddedZero", RegValue{RegType::Sz, {'a', 0, 'b', 0}}},
        ValueCase{"TextWithoutTerminator", RegValue{RegType::Sz, {'a', 'b'}}},
        ValueCase{"TextWithControlByte", RegValue::text("a\x01z")},
        ValueCase{"Binary", RegValue::binary({0, 1, 0x7f, 0x80, 0xff})},
        ValueCase{"EmptyBinary", RegValue::binary({})},
        ValueCase{"ShortDword", RegValue{RegType::Dword, {1, 2}}},
        ValueCase{"OtherType", RegValue{static_cast<RegType>(7), {'x', 0, 0}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StoreFixture, KeysAndValuesAreFoundWithoutRegardToCase) {
    auto store = newStore();
    auto key = RegistryKey::create(Hive::CurrentUser, "Software\\Morvanix\\Zentrel\\Keys", *store);
    ASSERT_TRUE(key);
    key->setDword("Start Key", 0x71);
    // The key is opened again on the same store, so the lookup by another spelling is tried in
    // memory and not through the file.
    key->close();
    auto again = RegistryKey::open(Hive::CurrentUser, "SOFTWARE\\morvanix\\ZENTREL\\keys", *store);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->queryDword("start key"), 0x71u);
    // A third spelling must find the value already there and change it. The list of names then
    // still has one entry, in the spelling that was used first.
    again->setDword("START KEY", 0x72);
    EXPECT_EQ(again->valueNames(), std::vector<std::string>{"Start Key"});
    // The answer holds the last part of the path only, in the case it was created with and not in
    // the case of the question.
    EXPECT_EQ(store->subkeyNames(Hive::CurrentUser, "software\\MORVANIX"),
              std::vector<std::string>{"Zentrel"});
}

TEST_F(StoreFixture, EnumerationDeletionAndEmptyKeysSurviveASave) {
    {
        auto store = newStore();
        auto root = RegistryKey::create(Hive::CurrentUser, "Software\\Z", *store);
        ASSERT_TRUE(root);
        // A key without values or subkeys has nothing else in the file that implies it, so the
        // save has to write a line for it alone.
        root->createSubkey("Empty");
        auto notes = root->createSubkey("Notes");
        notes->setText("b", "2");
        notes->setText("a", "1");
        notes->setText("c", "3");
        notes->setText("d", "4");
        // Deleting first is what moves the value: b, a, c, d becomes b, c, d, and setting "A" then
        // appends it. Setting "A" over an existing "a" would have kept the second place and the
        // old spelling.
        notes->deleteValue("a");
        notes->setText("A", "1 again");
        // Creating the path makes Gone as well as Deep, so the deletion below has to take a whole
        // branch with it, while a key object is still open on its deepest part.
        auto gone = root->createSubkey("Gone\\Deep");
        gone->setDword("x", 1);
        EXPECT_TRUE(root->deleteSubkey("Gone"));
        // The second attempt finds nothing to delete and says so by returning false.
        EXPECT_FALSE(root->deleteSubkey("Gone"));
    }
    auto store = newStore();
    EXPECT_EQ(store->subkeyNames(Hive::CurrentUser, "Software\\Z"),
              (std::vector<std::string>{"Empty", "Notes"}));
    // Values keep the order in which they were first set.
    EXPECT_EQ(store->valueNames(Hive::CurrentUser, "Software\\Z\\Notes"),
              (std::vector<std::string>{"b", "c", "d", "A"}));
    // Asked for as "D" though stored as "d": case is ignored after a reload too.
    EXPECT_EQ(store->queryValue(Hive::CurrentUser, "Software\\Z\\Notes", "D"), RegValue::text("4"));
    EXPECT_FALSE(RegistryKey::open(Hive::CurrentUser, "Software\\Z\\Gone", *store));
    // Setting a value through the store does not create the key it names; the call returns false,
    // and the key has to be created first.
    EXPECT_FALSE(store->setValue(Hive::CurrentUser, "Software\\Nowhere", "v", RegValue::dword(1)));
}

// A key's path has to fit on one line of the file, so a line break in it is refused at creation.
// Brackets, quotes and equals signs are accepted in a key's name, and a value's name may even hold
// a line break; these must come back unchanged.
TEST_F(StoreFixture, NamesThatWouldBreakTheFileAreRefusedOrEscaped) {
    auto store = newStore();
    EXPECT_FALSE(RegistryKey::create(Hive::CurrentUser, "Software\\two\nlines", *store));
    auto key = RegistryKey::create(Hive::CurrentUser, "Software\\[odd] \"key\"=", *store);
    ASSERT_TRUE(key);
    key->setText("value\nwith \"break\"]=", "x");
    // The empty name is a value of its own, the one that a file written by hand spells as @.
    key->setDword("", 5);
    key->close();
    // The first store is still alive here, so closing the key alone must have brought both values
    // to the file.
    auto fresh = newStore();
    EXPECT_EQ(
        fresh->queryValue(Hive::CurrentUser, "Software\\[odd] \"key\"=", "value\nwith \"break\"]="),
        RegValue::text("x"));
    EXPECT_EQ(fresh->queryValue(Hive::CurrentUser, "Software\\[odd] \"key\"=", ""),
              RegValue::dword(5));
    EXPECT_TRUE(problems.empty());
}

TEST_F(StoreFixture, HivesLiveInTheirOwnFiles) {
    auto store = newStore();
    // The key returned by create is a temporary that ends with this statement, so the file can be
    // read right after it.
    RegistryKey::create(Hive::LocalMachine, "SOFTWARE\\Uninstall\\Zentrel", *store)
        ->setText("DisplayName", "Zentrel");
    RegistryKey::create(Hive::CurrentUser, "SOFTWARE\\Morvanix", *store)->setDword("x", 1);
    // The line in the file carries the hive's full name, while the user's file must hold no trace
    // of this key.
    EXPECT_NE(readFile(files.localMachine).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Uninstall"),
              std::string::npos);
    EXPECT_EQ(readFile(files.currentUser).find("Uninstall"), std::string::npos);
    EXPECT_FALSE(store->keyExists(Hive::CurrentUser, "SOFTWARE\\Uninstall"));
}

// A save must not simply write out the store's own view: second read the hive before Width
// existed, and would wipe out the 640 that first had saved. Merging only its own change gives a
// file with both 640 and 480.
TEST_F(StoreFixture, ASaveMergesWhatAnotherStoreSavedMeanwhile) {
    auto first = newStore();
    auto second = newStore();
    // Both have read the (empty) hive before either saves.
    EXPECT_FALSE(first->keyExists(Hive::CurrentUser, AppKey));
    EXPECT_FALSE(second->keyExists(Hive::CurrentUser, AppKey));
    RegistryKey::create(Hive::CurrentUser, AppKey, *first)->setDword("Width", 640);
    {
        auto key = RegistryKey::create(Hive::CurrentUser, AppKey, *second);
        key->setDword("Height", 480);
        key->deleteValue("Width");  // not there in its view: changes nothing
    }
    auto third = newStore();
    EXPECT_EQ(third->queryValue(Hive::CurrentUser, AppKey, "Width"), RegValue::dword(640));
    EXPECT_EQ(third->queryValue(Hive::CurrentUser, AppKey, "Height"), RegValue::dword(480));
    // The saving store now also sees the other's value.
    EXPECT_EQ(second->queryValue(Hive::CurrentUser, AppKey, "Width"), RegValue::dword(640));
}

// Six processes save to the same hive 25 times each, so reading, merging and writing have to
// happen as one step across processes. If two saves overlapped, one would write back a view
// without the other's newest value, and the counts below would fall short.
TEST_F(StoreFixture, ConcurrentSavesFromManyProcessesKeepEveryValue) {
    constexpr int Processes = 6;
    constexpr int Rounds = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < Processes; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            {
                // The inner block ends the store before _exit, which runs no destructors. Leaving
                // by _exit also keeps the child from going on into the remaining tests with its
                // copy of the fixture.
                RegistryStore store(files);
                for (int r = 0; r < Rounds; ++r) {
                    auto key = RegistryKey::create(Hive::CurrentUser,
                                                   "Software\\P" + std::to_string(p), store);
                    // After a first failure the && skips the remaining writes, and the child
                    // reports it by exit status 1. Expectations that failed in the child would not
                    // reach the parent's results.
                    ok = ok && key && key->setDword("Round", r);
                    // Each round adds a name of its own, so that a lost round shows later as a
                    // missing value and not merely as an older number.
                    ok = ok && key->setDword("R" + std::to_string(r), r);
                    ok = ok && key->save();
                    // One key that all of them write, each its own value.
                    auto shared = RegistryKey::create(Hive::CurrentUser, "Software\\Shared", store);
                    ok = ok && shared && shared->setDword("P" + std::to_string(p), r);
                    ok = ok && shared->save();
                }
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // The children must all have ended before the hive is read; otherwise the last rounds
        // could still be missing.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto store = newStore();
    for (int p = 0; p < Processes; ++p) {
        std::string key = "Software\\P" + std::to_string(p);
        EXPECT_EQ(store->queryValue(Hive::CurrentUser, key, "Round"), RegValue::dword(Rounds - 1));
        // R0 to R24 make 25 names, and Round is the one more: 26.
        EXPECT_EQ(store->valueNames(Hive::CurrentUser, key).size(), Rounds + 1u);
        EXPECT_EQ(store->queryValue(Hive::CurrentUser, "Software\\Shared", "P" + std::to_string(p)),
                  RegValue::dword(Rounds - 1));
    }
    // Speaks for the parent's store only. The children's stores have no reporter here, and their
    // failures arrive by exit status.
    EXPECT_TRUE(problems.empty());
}

struct DamagedCase {
    const char* label;
    std::string text;
};

// Prints the label alone; the text of one case is some 60 KB long.
void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.label;
}

struct DamagedHive : StoreFixture, ::testing::WithParamInterface<DamagedCase> {};

// A file that cannot be read is moved aside whole, the hive starts out empty, and new values go to
// a fresh file. The user's only copy of the old text is then the one set aside, so it must match
// byte for byte and the message must say where it is.
TEST_P(DamagedHive, IsReportedKeptAsideAndNeverOverwritten) {
    // The file is written before any store exists, so its folder has to be made by hand.
    fs::create_directories(files.currentUser.parent_path());
    writeFile(files.currentUser, GetParam().text);
    {
        auto store = newStore();
        // This question makes sure the hive has been read; the report is expected by the time it
        // is answered.
        EXPECT_FALSE(store->keyExists(Hive::CurrentUser, "Software"));
        // ASSERT and not EXPECT, because the lines below index the first entry.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("damaged"), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find(files.currentUser.string()), std::string::npos);
        RegistryKey::create(Hive::CurrentUser, AppKey, *store)->setDword("Width", 320);
    }
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(files.currentUser.parent_path())) {
        // The end of the name is chosen during the move, so the copy is found by the fixed start
        // of its name.
        if (entry.path().filename().string().starts_with("HKCU.reg.damaged-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), GetParam().text);
    EXPECT_NE(problems[0].find(aside[0].string()), std::string::npos);
    auto store = newStore();
    EXPECT_EQ(store->queryValue(Hive::CurrentUser, AppKey, "Width"), RegValue::dword(320));
    // Still the one message from before: the file saved after the damage reads without a new
    // complaint.
    EXPECT_EQ(problems.size(), 1u);
}

// An existing file of no bytes counts as damaged, whereas a missing file, with which most tests
// here start, is simply an empty hive. The others break one rule each, such as a dword of two
// digits instead of eight, or a key of the machine's hive in the user's file.
INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedHive,
    ::testing::Values(
        DamagedCase{"Garbage",
                    "\x7f"
                    "ELF\x01\x02 not a registry"},
        DamagedCase{"Empty", ""},
        DamagedCase{"ValueBeforeKey", "REGEDIT4\n\n\"x\"=dword:00000001\n"},
        DamagedCase{"ForeignHive", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n"},
        DamagedCase{"BadDword", "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"x\"=dword:12\n"},
        DamagedCase{"BadHex", "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"x\"=hex:1,zz\n"},
        DamagedCase{"UnterminatedText", "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"x\"=\"abc\n"},
        DamagedCase{"TruncatedKeyLine", "REGEDIT4\n\n[HKEY_CURRENT_USER\\S\n"},
        // 60 KB of one key line, 30 000 keys deep.
        DamagedCase{"NestedTooDeep", nestedKeyFile(30000)}),
    [](const auto& info) { return std::string(info.param.label); });

// The carriage return belongs to the line's end and must not stick to the text value. The dword is
// hexadecimal: 0x280 is 2 * 256 + 128 = 640. The @ line gives the value with the empty name.
TEST_F(StoreFixture, AFileWrittenByHandWithCommentsAndCrLfIsRead) {
    fs::create_directories(files.currentUser.parent_path());
    writeFile(files.currentUser,
              "REGEDIT4\r\n\r\n; edited by hand\r\n[HKEY_CURRENT_USER\\Software\\Z]\r\n"
              "\"Width\"=dword:00000280\r\n@=\"default\"\r\n");
    auto store = newStore();
    EXPECT_EQ(store->queryValue(Hive::CurrentUser, "Software\\Z", "Width"), RegValue::dword(640));
    EXPECT_EQ(store->queryValue(Hive::CurrentUser, "Software\\Z", ""), RegValue::text("default"));
    EXPECT_TRUE(problems.empty());
}

TEST_F(StoreFixture, ADeepChainIsSavedInTheSizeItWasRead) {
    fs::create_directories(files.currentUser.parent_path());
    // Exactly as deep as is allowed, so the file must be accepted and not set aside as damaged.
    const std::string text = nestedKeyFile(int(RegistryTree::MaxKeyDepth));
    std::string deepest;
    for (size_t i = 0; i < RegistryTree::MaxKeyDepth; ++i) deepest += "k\\";
    writeFile(files.currentUser, text);
    {
        auto store = newStore();
        // An unrelated change, there to make the store write the whole hive again, chain included.
        RegistryKey::create(Hive::CurrentUser, AppKey, *store)->setDword("Width", 320);
        ASSERT_TRUE(store->save(Hive::CurrentUser));
        EXPECT_EQ(store->queryValue(Hive::CurrentUser, deepest, "x"), RegValue::dword(1));
        // One level more than a file may hold is refused here too.
        EXPECT_FALSE(store->createKey(Hive::CurrentUser, deepest + "one-more"));
    }
    // Every key along the chain would take a line of its own holding its whole path: the
    // square of the depth. Keys that their subkeys' lines imply are not written.
    EXPECT_LT(readFile(files.currentUser).size(), text.size() + 200);
    auto store = newStore();
    EXPECT_EQ(store->queryValue(Hive::CurrentUser, deepest, "x"), RegValue::dword(1));
    // This key has no line of its own in the file; reading the deepest key's line must have made
    // it.
    EXPECT_TRUE(store->keyExists(Hive::CurrentUser, "k\\k"));
    EXPECT_TRUE(problems.empty());
}

TEST_F(StoreFixture, TemporariesLeftByAKilledSaveGoAtTheNextSave) {
    fs::create_directories(files.currentUser.parent_path());
    const fs::path folder = files.currentUser.parent_path();
    // The form is the hive's file name, ".tmp" and six letters or digits. Among the names kept
    // below, "-1-2-3" also has six characters, but dashes among them, and the HKLM file belongs to
    // a hive that is not being saved.
    for (const char* name : {"HKCU.reg.tmpA1b2C3", "HKCU.reg.tmpzzzzzz"}) {
        writeFile(folder / name, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Half");
    }
    // Not of the form a save leaves: kept.
    for (const char* name : {"HKCU.reg.tmp", "HKCU.reg.tmpA1b2C3.mine", "HKLM.reg.tmpA1b2C3",
                             "HKCU.reg.tmp-1-2-3", "notes.tmpABCDEF"}) {
        writeFile(folder / name, "someone else's");
    }
    auto store = newStore();
    RegistryKey::create(Hive::CurrentUser, AppKey, *store)->setDword("Width", 320);
    ASSERT_TRUE(store->save(Hive::CurrentUser));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    // The list is in sorted order. The lock file was not put there by the test: the save leaves it
    // behind.
    EXPECT_EQ(left, (std::vector<std::string>{"HKCU.reg", "HKCU.reg.lock", "HKCU.reg.tmp",
                                              "HKCU.reg.tmp-1-2-3", "HKCU.reg.tmpA1b2C3.mine",
                                              "HKLM.reg.tmpA1b2C3", "notes.tmpABCDEF"}));
}

// A full disk, as a file size limit: every write of the new hive fails. The end of a run saves
// several times (each key, the whole store, the store's own end); the user hears of it once.
TEST_F(StoreFixture, SavesFailingOnAFullDiskAtTheEndGiveOneMessage) {
    // Made before the limit is set, so that the save gets as far as writing a file.
    fs::create_directories(files.currentUser.parent_path());
    // The limit and the ignored signal would hold for the rest of the process, so they are set in
    // a child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the size limit raises this signal, which ends a process by default. Once it
        // is ignored, the write fails with an error that the store can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Both variables live outside the block because the store's end is one more save and may
        // still call the reporter.
        int told = 0;
        bool named = true;
        {
            RegistryStore store(files);
            store.setProblemReporter([&](const std::string& m) {
                ++told;
                named = named && m.find(files.currentUser.string()) != std::string::npos &&
                        m.find("could not be saved") != std::string::npos;
            });
            auto state = RegistryKey::create(Hive::CurrentUser, AppKey, store);
            state->setDword("Width", 320);
            state->save();
            auto keys = RegistryKey::create(Hive::CurrentUser, "SOFTWARE\\Keys", store);
            keys->setDword("Start Key", 113);
            keys->save();
            store.saveAll();
        }
        // The exit status carries the result to the parent: the number of messages, or 100 if one
        // lacked the file's path or the expected words. One message is the answer wanted.
        _exit(named ? told : 100);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The failed attempts must not leave a cut-off file under the hive's real name.
    EXPECT_FALSE(fs::exists(files.currentUser));
}

TEST_F(StoreFixture, AFailedSaveIsReportedAndKeepsTheChangesForALaterSave) {
    // A plain file where the hive's folder should be makes every save fail, root or not.
    fs::path blocker = dir / "blocker";
    writeFile(blocker, "not a folder");
    // Has to be changed before the store is made, since newStore hands over the paths at that
    // point.
    files = RegistryStore::filesBelow(blocker);
    auto store = newStore();
    auto key = RegistryKey::create(Hive::CurrentUser, AppKey, *store);
    key->setDword("Width", 800);
    EXPECT_FALSE(key->save());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("could not be saved"), std::string::npos) << problems[0];
    // The failed save left the change in memory, which is what the second save relies on.
    EXPECT_EQ(store->queryValue(Hive::CurrentUser, AppKey, "Width"), RegValue::dword(800));
    // With the file gone nothing stands at that path, so the next save also has to create the
    // folder.
    fs::remove(blocker);
    EXPECT_TRUE(key->save());
    EXPECT_EQ(newStore()->queryValue(Hive::CurrentUser, AppKey, "Width"), RegValue::dword(800));
}

}  // namespace
