/*
 * Builds folders below a temporary base and hands each new one to the user that owner() names.
 */
#include "support/MappedFolders.hpp"

#include "support/AsAnotherUser.hpp"

#include <unistd.h>

#include <stdexcept>

namespace orv::test {

namespace fs = std::filesystem;

MappedFolders::MappedFolders() { fs::permissions(folder_.path(), fs::perms(0755)); }

uid_t MappedFolders::owner() { return geteuid() == 0 ? AsAnotherUser::user : geteuid(); }

void MappedFolders::giveToOwner(const fs::path& path)
{
    if (::lchown(path.c_str(), owner(), owner()) != 0) {
        throw std::runtime_error("cannot give " + path.string() + " to the user");
    }
}

fs::path MappedFolders::make(const std::string& relative) const
{
    fs::path made = folder_.path();
    // Goes one component at a time so that missing parents get the mode and owner too: "a/b" makes
    // a, then a/b. Existing folders stay unchanged.
    for (const auto& part : fs::path(relative)) {
        made /= part;
        if (fs::create_directory(made)) {
            // Set explicitly, because the umask can narrow the mode at creation.
            fs::permissions(made, fs::perms(0755));
            giveToOwner(made);
        }
    }
    return made;
}

}  // namespace orv::test
