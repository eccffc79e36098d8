// UnZenli2, the uninstaller placed in the installation folder. It checks that it may write
// there, has the installed recorder ask the user and remove its launchers and registry
// entries ("Zenli2 -uninstall"), and when that succeeded deletes the installed files, its own
// among them: a running program may unlink its file, so no copy elsewhere is needed.
//
//   UnZenli2                  the normal start
//   UnZenli2 -delself PATH    deletes the uninstaller at PATH and the files installed beside it
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/InstalledFiles.h"
#include "setup/SetupFiles.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* RefusalText =
    "Please ask System Administrator to uninstall this program for you.";
constexpr const char* RefusalCaption = "Zentrel 2 Uninstall";

void showRefusal(int argc, char** argv) {
    std::fprintf(stderr, "%s: %s\n", RefusalCaption, RefusalText);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    QApplication app(argc, argv);
    QMessageBox::warning(nullptr, RefusalCaption, RefusalText, QMessageBox::Ok);
}

// The write test: a file made, written, closed and deleted in the installation folder.
bool mayWrite(const fs::path& folder) {
    std::string pattern = (folder / "uniXXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    const bool written = ::write(fd, "aaa", 3) == 3;
    const bool closed = ::close(fd) == 0;
    const bool deleted = ::unlink(pattern.c_str()) == 0;
    return written && closed && deleted;
}

// Runs the recorder with "-uninstall" and waits; its exit code, or -1 when it could not run.
int runRecorder(const fs::path& program) {
    std::string path = program.string();
    std::string option = "-uninstall";
    char* args[] = {path.data(), option.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int deleteInstallation(const fs::path& uninstaller) {
    std::error_code ec;
    fs::remove(uninstaller, ec);
    zentrel::setup::InstalledFiles(uninstaller.parent_path()).deleteAll();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "-delself") return deleteInstallation(argv[2]);
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot find the uninstaller's own file\n", RefusalCaption);
        return 1;
    }
    const fs::path folder = self.parent_path();
    if (!mayWrite(folder)) {
        showRefusal(argc, argv);
        return 1;
    }
    // Whatever the recorder answered, this run did its part; only a yes (0) deletes the files.
    if (runRecorder(folder / zentrel::setup::ProgramFileName) == 0) deleteInstallation(self);
    return 0;
}
