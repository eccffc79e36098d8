// Runs the real Zenli2 program, copied with its resource library into a
// private folder (so that its options file beside the program is its own),
// against a private registry root and home folder. Maintenance commands run
// without a display; a normal run gets a private X server and is closed the way
// a user would close it from a terminal, with "Zenli2 -exit".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "TestDisplay.h"
#include "registry/RegistryStore.h"

extern char** environ;

using namespace zentrel;
using zentrel::test::readFile;
using zentrel::test::TempFolder;
using zentrel::test::writeFile;
namespace fs = std::filesystem;

namespace {

// An exit code of -1 means that the program did not start or was ended by a signal; a normal exit
// gives 0 to 255.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The recording settings live here. Hotkey texts are looked up below "Zentrel\Keys" and the import
// time of the options file below "Zentrel 2\Window".
constexpr auto StateKey = "SOFTWARE\\Morvanix\\Zentrel\\State";

// Gives each test its own program folder, registry root and home below one temporary folder, since
// gtest builds a new fixture object per test. Both run() and runNormal() end in spawnAndWait() and
// differ in the display name they pass, which also decides whether the program is asked to close.
// Tests then look at the result, the files and, through stored(), the registry the program left
// behind.
struct StartupFixture : ::testing::Test {
    zentrel::testing::TestDisplay m_display;
    // Must stay ahead of the paths below: members are initialized in the order of declaration, and
    // those paths are built from this one.
    TempFolder dir;
    fs::path program = dir / "prog";
    // SetUp() does not create this folder, so a test can tell from its absence that the program
    // wrote no settings. A test may point it elsewhere before a run, because the environment is
    // built anew for each start.
    fs::path registry = dir / "reg";
    fs::path home = dir / "home";

    void SetUp() override {
        fs::create_directories(program);
        // The Documents folder has to exist for the default recording path that the tests expect,
        // Documents/clip.avi.
        fs::create_directories(home / "Documents");
        fs::copy_file(fs::path(ZENTREL_BIN_DIR) / "Zenli2", program / "Zenli2");
        fs::copy_file(fs::path(ZENTREL_BIN_DIR) / "ZenRes2.rcc", program / "ZenRes2.rcc");
        // The program finds its hook library in its own folder.
        fs::copy_file(fs::path(ZENTREL_BIN_DIR) / "libTapmon2.so", program / "libTapmon2.so");
    }

    fs::path ini() const { return program / "Zenli2.ini"; }

    // A maintenance command: no display, the program ends by itself.
    RunResult run(std::vector<std::string> args, const fs::path& cwd = {}) {
        // The empty display name leaves DISPLAY out of the environment and turns off the "-exit"
        // attempts.
        return spawnAndWait(std::move(args), cwd, {});
    }

    // A normal run on a private display, ended by a second process's "-exit" once
    // the main window exists.
    RunResult runNormal(std::vector<std::string> args, const fs::path& cwd = {}) {
        // The server is started by the first normal run and reused by later runs of the same test.
        if (!m_display.name().size()) {
            std::string error;
            if (!m_display.start({}, &error)) {
                // The fatal ASSERT macros need a function returning void, so the failure is
                // recorded by hand and the exit code of -1 lets the caller's check fail as well.
                ADD_FAILURE() << "no private X server: " << error;
                return {};
            }
        }
        return spawnAndWait(std::move(args), cwd, m_display.name());
    }

    // Starts the program with `args`, polls until it ends and collects its exit code and output.
    // With a display it also sends "-exit" repeatedly, since a normal run would otherwise stay
    // open. After 30 seconds the program is killed and the test fails.
    RunResult spawnAndWait(std::vector<std::string> args, const fs::path& cwd,
                           const std::string& displayName) {
        // This is the whole environment of the child, not an addition to the test's own, so a
        // DISPLAY or XDG setting of the machine running the tests cannot leak in.
        std::vector<std::string> env{
            "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "ZENTREL_REGISTRY_ROOT=" + registry.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        if (!displayName.empty()) env.push_back("DISPLAY=" + displayName);
        // The full path is needed because posix_spawn, unlike posix_spawnp, does not search PATH.
        args.insert(args.begin(), (program / "Zenli2").string());
        std::vector<char*> argv, envp;
        // The pointer arrays refer to the characters inside `args` and `env`, so neither vector
        // may be changed between here and the spawn. Both arrays end with a null pointer, as exec
        // requires.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        fs::path out = dir / "stdout", err = dir / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File actions are carried out in the child, so the working folder of the test process
        // stays as it is.
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        // Output goes to files because nobody reads it during the run; a full pipe would block the
        // child. Truncating keeps the output of an earlier run in the same test out of this
        // result.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        RunResult result;
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself, which is why `rc` is what gets reported.
        if (rc != 0) {
            ADD_FAILURE() << "cannot start Zenli2: " << rc;
            return result;
        }
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The first "-exit" is due at once; later ones follow 200 ms after the previous attempt
        // has finished.
        auto nextClose = std::chrono::steady_clock::now();
        // With WNOHANG the call returns 0 while the child still runs, and its pid once it has
        // ended and been reaped.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (!displayName.empty() && std::chrono::steady_clock::now() >= nextClose) {
                // Until the window exists "-exit" finds nothing and does nothing.
                closeRunningInstance(env);
                nextClose = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                // The kill and the blocking wait before this leave no process behind, and the
                // signal in `status` turns into exit code -1 below.
                ADD_FAILURE() << "Zenli2 did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read after the child has ended, so the text is complete.
        result.out = readFile(out);
        result.err = readFile(err);
        return result;
    }

    // Runs the program a second time with "-exit" in the same environment, so that it looks on the
    // same display. A failed start is ignored, because the caller's loop tries again. Waiting for
    // the process reaps it and keeps these attempts from overlapping.
    void closeRunningInstance(std::vector<std::string> env) {
        std::vector<std::string> args{(program / "Zenli2").string(), "-exit"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Discards the output, so messages of the closing process do not get into the result of
        // the run under test.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    // Opens the registry files afresh on each call, so it sees what the program has just written.
    // The result is empty when the value does not exist.
    std::optional<RegValue> stored(const std::string& key, const std::string& name) {
        RegistryStore store(RegistryStore::filesBelow(registry));
        return store.queryValue(Hive::CurrentUser, key, name);
    }
};

TEST_F(StartupFixture, ANormalRunLoadsAndSavesTheSettingsWithTheCommandLineApplied) {
    RunResult first = runNormal({"-w640", "-f7.5", "-a", "/tmp/x.avi"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(stored(StateKey, "Width"), RegValue::dword(640));
    // The rate is stored in thousandths of a frame per second: 7.5 becomes 7500.
    EXPECT_EQ(stored(StateKey, "FPS"), RegValue::dword(7500));
    EXPECT_EQ(stored(StateKey, "AVIFileName"), RegValue::text("/tmp/x.avi"));
    // No option set this hotkey: defaults are saved along with the values from the command line.
    EXPECT_EQ(stored("SOFTWARE\\Morvanix\\Zentrel\\Keys", "LockPan Desc"),
              RegValue::text("Shift+F3"));
    // Without options, a width of 640 can come from nowhere but the saved settings, as a fresh
    // start would give 320.
    RunResult second = runNormal({});
    EXPECT_EQ(second.exitCode, 0);
    // The second run loaded what the first saved and saved it again.
    EXPECT_EQ(stored(StateKey, "Width"), RegValue::dword(640));
    EXPECT_EQ(stored(StateKey, "Height"), RegValue::dword(240));
}

TEST_F(StartupFixture, AFreshStartRecordsIntoTheDocumentsFolder) {
    RunResult result = runNormal({});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(stored(StateKey, "AVIFileName"),
              RegValue::text((home / "Documents" / "clip.avi").string()));
    EXPECT_EQ(stored(StateKey, "Width"), RegValue::dword(320));
    // The default rate is 10 frames per second, stored as 10000.
    EXPECT_EQ(stored(StateKey, "FPS"), RegValue::dword(10000));
}

// The missing library must stop the program before it writes anything, so neither the options file
// nor the registry file may appear.
TEST_F(StartupFixture, WithoutTheResourceLibraryItSaysSoAndEnds) {
    fs::remove(program / "ZenRes2.rcc");
    RunResult result = run({"-dumpopts"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "ZenRes2.rcc not found, exiting.\n");
    EXPECT_TRUE(result.out.empty());
    EXPECT_FALSE(fs::exists(ini()));
    EXPECT_FALSE(fs::exists(registry / "HKCU.reg"));
}

TEST_F(StartupFixture, DumpWritesTheRegistrySettingsAndADumpAfterADumpIsTheSame) {
    ASSERT_EQ(runNormal({"-w800", "-f29.97"}).exitCode, 0);
    // Three things a dump has to cope with: an entry the program does not know, a line that is no
    // entry, and a known name in other letter case with an outdated value.
    writeFile(ini(), "\"Foreign\"  \"kept\"\r\nnot an entry\r\n\"HEIGHT\"  1\r\n");
    RunResult result = run({"-dumpopts"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.empty());
    // The unknown entry is kept, the malformed line is dropped, and HEIGHT keeps its place and
    // spelling but gets the registry's 240. Settings the file lacked follow after that, starting
    // with Compressor. Numbers are written bare and texts in quotes, and 29.97 appears as 29970.
    std::string first = readFile(ini());
    EXPECT_TRUE(
        first.starts_with("\"Foreign\"  \"kept\"\r\n\"HEIGHT\"  240\r\n\"Compressor\"  0\r\n"))
        << first;
    EXPECT_NE(first.find("\r\n\"Width\"  800\r\n"), std::string::npos);
    EXPECT_NE(first.find("\r\n\"FPS\"  29970\r\n"), std::string::npos);
    EXPECT_NE(first.find("\r\n\"LockPan Desc\"  \"Shift+F3\"\r\n"), std::string::npos);
    ASSERT_EQ(run({"-dumpopts"}).exitCode, 0);
    EXPECT_EQ(readFile(ini()), first);
}

TEST_F(StartupFixture, DumpThatCannotWriteEndsWithOne) {
    // A folder in the place of the file makes writing fail whatever the user's rights, which
    // permission bits would not do for root.
    fs::create_directories(ini());
    RunResult result = run({"-dumpopts"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(fs::is_directory(ini()));
}

TEST_F(StartupFixture, ReadOptsImportsTheFileAndSkipsMalformedLines) {
    RunResult missing = run({"-readopts"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "Zentrel: -readopts: the options file " + ini().string() + " was not found\n");
    // The first two lines are malformed, the second for want of its closing quote, and must not
    // stop the import. The lower-case "width" still sets Width, and the empty file name leads to
    // the default path instead of an empty value.
    writeFile(ini(),
              "garbage\r\n\"Width\r\n\"width\"  1024\r\n\"FPS\"  15000\r\n"
              "\"Start Desc\"  \"Ctrl+F2\"\r\n\"AVIFileName\"  \"\"\r\n");
    RunResult result = run({"-readopts"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(stored(StateKey, "Width"), RegValue::dword(1024));
    EXPECT_EQ(stored(StateKey, "FPS"), RegValue::dword(15000));
    EXPECT_EQ(stored(StateKey, "Height"), RegValue::dword(240));  // absent: current value
    EXPECT_EQ(stored(StateKey, "AVIFileName"),
              RegValue::text((home / "Documents" / "clip.avi").string()));
    EXPECT_EQ(stored("SOFTWARE\\Morvanix\\Zentrel\\Keys", "Start Desc"), RegValue::text("Ctrl+F2"));
    EXPECT_TRUE(fs::exists(ini()));
}

TEST_F(StartupFixture, ReadOptsThatCannotReachTheRegistryEndsWithOne) {
    writeFile(dir / "blocker", "a file where the registry folder should be");
    // A folder cannot be created below a regular file, so the registry is out of reach for root as
    // well. Changing the member here works because the next run builds its environment from it.
    registry = dir / "blocker" / "reg";
    writeFile(ini(), "\"Width\"  1024\r\n");
    RunResult result = run({"-readopts"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(fs::exists(ini()));
}

TEST_F(StartupFixture, InitFromRunsOnTheFileAndWritesItBack) {
    fs::path work = dir / "work";
    fs::create_directories(work);
    writeFile(work / "opts.ini", "\"Width\"  1024\r\n\"Other\"  \"x\"\r\n");
    // The relative file name is found because the program starts in `work`, and the file must be
    // written back there too. The height from the command line is applied on top of what the file
    // says.
    RunResult result = runNormal({"-initfrom", "opts.ini", "-h600"}, work);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string written = readFile(work / "opts.ini");
    // Existing entries keep their order, the unknown one included; settings the file lacked are
    // appended.
    EXPECT_TRUE(written.starts_with("\"Width\"  1024\r\n\"Other\"  \"x\"\r\n\"Compressor\"  0\r\n"))
        << written;
    EXPECT_NE(written.find("\r\n\"Height\"  600\r\n"), std::string::npos);
    EXPECT_FALSE(stored(StateKey, "Width"));  // the registry was not used
}

TEST_F(StartupFixture, InitFromAnUnreadableFileFallsBackToTheRegistry) {
    // A file that is not there costs a message, not the run: the exit code is 0, the width of 700
    // goes to the registry and no file is created in its place.
    RunResult result = runNormal({"-initfrom", (dir / "missing.ini").string(), "-w700"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(
        result.err.find("Zentrel: -initfrom: the options file " + (dir / "missing.ini").string() +
                        " was not found; the registry's settings are used.\n"),
        std::string::npos)
        << result.err;
    EXPECT_EQ(stored(StateKey, "Width"), RegValue::dword(700));
    EXPECT_FALSE(fs::exists(dir / "missing.ini"));
}

TEST_F(StartupFixture, TheOptionsFileBesideTheProgramIsImportedOnlyAfterItChanged) {
    writeFile(ini(), "\"Width\"  720\r\n");
    // An hour back makes the file clearly older than the moment of its import, so the comparison
    // does not hang on the clock's resolution.
    auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(ini(), past);
    ASSERT_EQ(runNormal({}).exitCode, 0);
    EXPECT_EQ(stored(StateKey, "Width"), RegValue::dword(720));
    auto readTime = stored("Software\\Morvanix\\Zentrel 2\\Window", "IniReadTime");
    ASSERT_TRUE(readTime && readTime->asDword());
    // Two runs are needed. The option of this one would hide a repeated import, since the command
    // line wins; the next run has no options, so an import would show as 720 instead of 500.
    ASSERT_EQ(runNormal({"-w500"}).exitCode, 0);
    ASSERT_EQ(runNormal({}).exitCode, 0);
    EXPECT_EQ(stored(StateKey, "Width"), RegValue::dword(500));  // not imported again
    // Five minutes ahead is later than any read time recorded so far, so the file counts as
    // changed and its 720 replaces the 500.
    fs::last_write_time(ini(), fs::file_time_type::clock::now() + std::chrono::minutes(5));
    ASSERT_EQ(runNormal({}).exitCode, 0);
    EXPECT_EQ(stored(StateKey, "Width"), RegValue::dword(720));
    EXPECT_TRUE(fs::exists(ini()));
}

TEST_F(StartupFixture, ADamagedHiveIsReportedKeptAndTheImportGoesOn) {
    fs::create_directories(registry);
    // "zz" is not a hexadecimal number, which makes the file damaged.
    const std::string garbage = "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"Width\"=dword:zz\n";
    writeFile(registry / "HKCU.reg", garbage);
    // Without a display the report goes to standard error and nothing waits for a click.
    writeFile(ini(), "\"Width\"  400\r\n");
    RunResult result = run({"-readopts"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("is damaged"), std::string::npos) << result.err;
    int aside = 0;
    // The damaged file must have been set aside exactly once with its content unchanged. The rest
    // of its name varies, so just the beginning is compared.
    for (const auto& entry : fs::directory_iterator(registry)) {
        if (entry.path().filename().string().starts_with("HKCU.reg.damaged-")) {
            ++aside;
            EXPECT_EQ(readFile(entry.path()), garbage);
        }
    }
    EXPECT_EQ(aside, 1);
    // The import went into a new registry file after the damaged one was moved away.
    EXPECT_EQ(stored(StateKey, "Width"), RegValue::dword(400));
}

// Asking how to use the program works anywhere: no display, no resource library, nothing
// written.
TEST_F(StartupFixture, HelpAndVersionNeedNothingAndChangeNothing) {
    // With the library gone, a normal start would end with an error, so these answers must come
    // before it is loaded.
    fs::remove(program / "ZenRes2.rcc");
    for (const char* ask : {"--help", "-?"}) {
        RunResult help = run({ask});
        EXPECT_EQ(help.exitCode, 0) << ask;
        EXPECT_TRUE(help.err.empty()) << help.err;
        EXPECT_TRUE(help.out.starts_with("Usage: Zenli2")) << help.out;
        EXPECT_NE(help.out.find("\n  -readopts "), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("saved as settings"), std::string::npos);
        // The help names the options file by its full path, which depends on the folder the
        // program runs from.
        EXPECT_NE(help.out.find(ini().string()), std::string::npos);
    }
    RunResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Zenli2 2.0.0\n");
    EXPECT_FALSE(fs::exists(registry));
    EXPECT_FALSE(fs::exists(ini()));
}

// Nothing installed: said so, nothing asked. Installed: the question gets its safe answer
// without a display, and the installation stays.
TEST_F(StartupFixture, UninstallWithoutADisplayIsNotAgreedTo) {
    RunResult nothing = run({"-uninstall"});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_NE(nothing.err.find("nothing to remove"), std::string::npos) << nothing.err;
    // With nothing installed, the question itself must not appear either.
    EXPECT_EQ(nothing.err.find("Remove Zentrel"), std::string::npos) << nothing.err;
    {
        // Stands in for an installation: the unnamed value of this key holds the program's folder.
        // The block closes the store before the program opens the same files.
        RegistryStore store(RegistryStore::filesBelow(registry));
        ASSERT_TRUE(store.createKey(Hive::CurrentUser, "SOFTWARE\\Morvanix\\Zenli2"));
        ASSERT_TRUE(store.setValue(Hive::CurrentUser, "SOFTWARE\\Morvanix\\Zenli2", "",
                                   RegValue::text(program.string())));
    }
    RunResult result = run({"-uninstall"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Remove Zentrel"), std::string::npos) << result.err;
    RegistryStore store(RegistryStore::filesBelow(registry));
    EXPECT_TRUE(store.keyExists(Hive::CurrentUser, "SOFTWARE\\Morvanix\\Zenli2"));
    EXPECT_TRUE(fs::exists(program / "Zenli2"));
}

// An installer runs "-regonly" unattended, often without a display: it writes the bus's
// activation file naming this program and the interface document, and says on the terminal
// why when it cannot, with exit code 1.
TEST_F(StartupFixture, RegisterOnlyWorksWithoutADisplay) {
    // This fixture sets no XDG_DATA_HOME, so the data folder is the standard one below the home
    // folder.
    const fs::path data = home / ".local/share/dbus-1";
    RunResult result = run({"-regonly"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
    EXPECT_EQ(readFile(data / "services/org.zentrel.Zenli2.service"),
              "[D-BUS Service]\nName=org.zentrel.Zenli2\nExec=" + (program / "Zenli2").string() +
                  " -AutomationFactory\n");
    EXPECT_NE(readFile(data / "interfaces/org.zentrel.Zenli2.Application.xml")
                  .find("org.zentrel.Zenli2.Application"),
              std::string::npos);
    // Nothing of a normal run: no settings written.
    EXPECT_FALSE(fs::exists(registry));

    // A file where the services folder should be: nothing can be registered.
    fs::remove_all(data);
    // Creates just the parent, so that the name "services" is free for a regular file.
    fs::create_directories(data);
    writeFile(data / "services", "not a folder");
    // The extra option in front shows that "-regonly" is also recognized when it is not the first
    // argument.
    RunResult failed = run({"-k25", "-regonly"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("-regonly: "), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("not registered"), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(data / "services/org.zentrel.Zenli2.service"));
}

}  // namespace
