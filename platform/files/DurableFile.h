#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace zentrel {

// Replaces `target` with `data` so that a crash leaves either the old file or the new one,
// never a torn one: a fresh file beside it is written, flushed, given `mode` and renamed over
// it, and the folder entry is flushed too. Returns 0, or the errno of the step that failed
// (nothing is left behind then). Any thread.
int replaceFileDurably(const std::filesystem::path& target, std::string_view data, mode_t mode);

// Writes all of `data` to `fd`, riding out interrupted and partial writes. Any thread.
bool writeAll(int fd, std::string_view data);

}  // namespace zentrel
