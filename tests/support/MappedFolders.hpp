#pragma once

#include "support/TempFolder.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace orv::test {

// Folders for the file exchange to map, below a temporary folder of mode 0755. In a process of
// root (CI) each folder made here belongs to the unprivileged user AsAnotherUser::user, so the
// rule that a service of root works in a folder as its owner applies in every test.
class MappedFolders {
public:
    MappedFolders();

    const std::filesystem::path& base() const { return folder_.path(); }
    // A new folder (and its missing parents, 0755) below base(), given to owner().
    std::filesystem::path make(const std::string& relative) const;
    // The user the folders belong to: AsAnotherUser::user for root, else the process's own.
    static uid_t owner();
    // Gives a path to owner() (not following a link).
    static void giveToOwner(const std::filesystem::path& path);

private:
    TempFolder folder_;
};

}  // namespace orv::test
