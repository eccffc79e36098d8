#pragma once

#include <string>

namespace zentrel::setup {

// Programs carry their version as a marker in their own file, so the installer can compare
// two copies without running either: MarkerPrefix followed by "a.bb.cc.dd" and a NUL.
constexpr const char* FileVersionMarkerPrefix = "\x01ZentrelFileVersion=";

// The version text found in the file at `path` ("2.00.00.00"); empty when the file is missing
// or has no marker. Any thread.
std::string fileVersionString(const std::string& path);

// The text written after the marker for a version: "%d.%02d.%02d.%02d".
std::string versionText(int major, int minor, int patch, int build);

}  // namespace zentrel::setup
