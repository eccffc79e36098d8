#pragma once

#include <functional>
#include <optional>
#include <string>

#include "setup/InstallDecisions.h"

namespace zentrel::setup {

// The questions of an interactive installation. Without a display each gets its safe answer
// (no), so an unattended run never installs on a question nobody saw. UI thread.
class InstallDialogs {
public:
    // Whether to install over the version found (`otherVersion`: it differs from this one).
    static bool askVersion(bool otherVersion);
    // The agreement from `agreementFile` (empty when missing); true when accepted with OK.
    static bool askAgreement(const std::string& agreementFile);

    struct FolderChoice {
        std::string folder;
        Audience audience = Audience::CurrentUser;
    };
    // The folder dialog: it stays open while the folder cannot be made or written, or the
    // audience chosen is one `allowed` refuses. Nothing on Cancel.
    static std::optional<FolderChoice> askFolder(const std::string& defaultFolder,
                                                 const std::string& product,
                                                 const std::function<bool(Audience)>& allowed);
};

}  // namespace zentrel::setup
