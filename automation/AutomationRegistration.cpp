/*
 * Writes and removes the two per-user files by which the session bus can start the program and
 * tools can read its interface. `userRegistrationFiles` works out the paths, `writeRegistration`
 * fills them and `removeRegistration` deletes them. Removal knows its own file by building the
 * text again with `serviceFileText`, so writer and remover have to share that function.
 */
#include "automation/AutomationRegistration.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "automation/AutomationIntrospection.h"
#include "automation/BusNames.h"
#include "files/DurableFile.h"

namespace zentrel::automation {

namespace {

namespace fs = std::filesystem;

// The bus splits Exec like a shell: a path with blanks or quotes is quoted.
std::string quoted(const std::string& path) {
    // A path without such characters goes in unchanged: /opt/rec stays as it is, while /opt/my
    // apps/rec is put in double quotes.
    if (path.find_first_of(" \t\"'\\") == std::string::npos) return path;
    std::string text = "\"";
    for (char c : path) {
        // Inside double quotes a quote or backslash would be read as syntax, so each gets a
        // backslash in front. Blanks and single quotes need none there.
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

// `error` must point to a string, as it is written without a check on failure; on success it is
// left untouched.
bool write(const fs::path& file, const std::string& text, std::string* error) {
    std::error_code ec;
    // Folders that already exist are no error, so registering again works.
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        *error = "cannot make the folder " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    // The result is an error number, 0 for success, and is turned into text for the message.
    if (const int failure = replaceFileDurably(file, text, 0644); failure != 0) {
        *error = "cannot write " + file.string() + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace

RegistrationFiles userRegistrationFiles() {
    fs::path data;
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead. With neither usable `data`
    // stays empty and the paths come out relative, which `writeRegistration` takes as its sign to
    // refuse.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        data = fs::path(home) / ".local" / "share";
    }
    const fs::path bus = data / "dbus-1";
    return {bus / "services" / (std::string(FactoryService) + ".service"),
            bus / "interfaces" / (std::string(ApplicationInterface) + ".xml")};
}

std::string serviceFileText(const std::string& programPath) {
    return "[D-BUS Service]\nName=" + std::string(FactoryService) +
           "\nExec=" + quoted(programPath) + " " + std::string(FactorySwitch) + "\n";
}

bool writeRegistration(const RegistrationFiles& files, const std::string& programPath,
                       std::string* error) {
    if (files.serviceFile.empty() || files.serviceFile.is_relative()) {
        *error = "there is no user data folder (neither XDG_DATA_HOME nor HOME is set)";
        return false;
    }
    // The service file comes last and only if the interface file was written, so a failure there
    // does not newly register the program with the bus.
    return write(files.interfaceFile, introspectionDocument(), error) &&
           write(files.serviceFile, serviceFileText(programPath), error);
}

void removeRegistration(const RegistrationFiles& files,
                        const std::vector<std::string>& programPaths) {
    std::ifstream in(files.serviceFile, std::ios::binary);
    // Without a readable service file nothing shows whose registration it is, so the interface
    // file is left too.
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Only the exact text that the registration of one of these programs wrote: a file the
    // user edited, or one naming another copy, is someone else's.
    bool ours = false;
    // The whole text is compared, so a change to `serviceFileText` makes files written before it
    // count as foreign, and they stay. An empty list of programs removes nothing.
    for (const std::string& program : programPaths) ours = ours || text == serviceFileText(program);
    if (!ours) return;
    std::error_code ec;
    // Errors go into `ec` and are dropped: removal is a best effort and reports nothing to the
    // caller.
    fs::remove(files.serviceFile, ec);
    fs::remove(files.interfaceFile, ec);
}

}  // namespace zentrel::automation
