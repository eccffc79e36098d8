#pragma once

#include <optional>
#include <string>

namespace zentrel {

// The running program's file (/proc/self/exe), its directory with a trailing
// slash, and its name without directory and extension. Any thread.
std::string programFilePath();
std::string directoryOf(const std::string& filePath);
std::string baseNameOf(const std::string& filePath);

// The address of an internet shortcut file: the first line that begins with
// "URL=" once blanks and control characters are trimmed from both ends
// (lines of at most 1023 characters). Nothing when there is none.
std::optional<std::string> readUrlFile(const std::string& path);

// Modification time of a file in seconds since 1970, when it exists.
std::optional<int64_t> fileModificationTime(const std::string& path);

}  // namespace zentrel
