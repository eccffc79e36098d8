#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zentrel::automation {

// What "-regonly" puts in place so that clients can reach the recorder: the bus's activation
// file for the factory name, naming this program, and the object's introspection document.
struct RegistrationFiles {
    std::filesystem::path serviceFile;  // <data>/dbus-1/services/org.zentrel.Zenli2.service
    std::filesystem::path
        interfaceFile;  // <data>/dbus-1/interfaces/org.zentrel.Zenli2.Application.xml
};

// The files in the user's data folder: $XDG_DATA_HOME, or ~/.local/share.
RegistrationFiles userRegistrationFiles();

// The activation file's text for the program at `programPath`.
std::string serviceFileText(const std::string& programPath);

// Writes both files (folders made as needed, each file replaced whole or not at all). False
// with the reason in `error` when one of them cannot be written. Any thread.
bool writeRegistration(const RegistrationFiles& files, const std::string& programPath,
                       std::string* error);

// Takes back what writeRegistration put in place for the program at one of `programPaths`:
// the activation file when it names one of them, and the interface document with it. Another
// copy's registration stays whole, and nothing but these two files is touched. Any thread.
void removeRegistration(const RegistrationFiles& files,
                        const std::vector<std::string>& programPaths);

}  // namespace zentrel::automation
