#pragma once

#include <string>

namespace zentrel {

// The user's documents folder from the XDG user directories
// (XDG_DOCUMENTS_DIR in user-dirs.dirs), when that folder exists; otherwise
// $HOME/Documents when it exists; otherwise $HOME. Empty without a home.
// Never creates a folder. Any thread.
std::string documentsFolder();

}  // namespace zentrel
