#pragma once

#include "framework/filesystem/FileSystemIdentity.hpp"
#include "vek/filex/AccessMode.hpp"

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orv::vek::plugin::filex {

// The work of one request on a type's folder, as the folder's owner: in a process of root, from
// construction to destruction this thread reaches files with the owner's file-system identity,
// so the user's rights decide and what is created is the user's. A root folder owned by root is
// refused there (the service may write where the user may not). Failures raise the exceptions
// of FileExchangeUtils::validateErrorCode for the access mode of the route.
class TypeFolder {
public:
    TypeFolder(boost::filesystem::path root, vek::filex::access_mode_t mode);
    // A second root in the same work, reached with the identity `actingAs` holds: in a process of
    // root its owner must be the same user, else the no-access exception of the mode.
    TypeFolder(boost::filesystem::path root, vek::filex::access_mode_t mode, const TypeFolder& actingAs);

    const boost::filesystem::path& root() const { return root_; }

    // The root joined with a page's texts, confined below it (framework::filesystem::resolve_below);
    // what cannot be confined raises the no-access exception of the mode before anything is
    // reached there.
    boost::filesystem::path resolve(const std::vector<std::string>& texts) const;
    // The root, then the page's relative path when given, then a name, resolved as above.
    boost::filesystem::path resolve(const std::optional<boost::filesystem::path>& relPath,
                                    const std::string& name) const;

    // Whether the path exists; an error other than "not found" raises.
    bool exists(const boost::filesystem::path& path) const;
    // Raises VekIoContentException (358) when the path does not exist.
    void requireExisting(const boost::filesystem::path& path) const;
    // Creates the folder and its missing parents; an existing folder is no error.
    void createFolders(const boost::filesystem::path& folder) const;

private:
    boost::filesystem::path root_;
    vek::filex::access_mode_t mode_;
    uid_t owner_ = 0;
    std::optional<framework::filesystem::ScopedFileSystemIdentity> identity_;
};

}  // namespace orv::vek::plugin::filex
