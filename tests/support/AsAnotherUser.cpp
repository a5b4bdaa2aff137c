/*
 * Hands the service's whole folder tree to uid 65534 and then starts the service under that uid,
 * which needs root and setpriv, so possible() comes first.
 */
#include "support/AsAnotherUser.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

void hand_over(const fs::path& path)
{
    // lchown changes a symbolic link itself, not the file it points to.
    ASSERT_EQ(::lchown(path.c_str(), AsAnotherUser::user, AsAnotherUser::user), 0) << path;
}

}  // namespace

bool AsAnotherUser::possible()
{
    return ::geteuid() == 0 && fs::exists("/usr/bin/setpriv");
}

AsAnotherUser::AsAnotherUser(const ServiceProcess& service) : service_(service)
{
    const fs::path root = service.programData().parent_path();
    fs::create_directories(service.dataFolder());
    // The recursive walk does not yield its own starting folder.
    hand_over(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        hand_over(entry.path());
    }
}

std::unique_ptr<ChildProcess> AsAnotherUser::launch() const
{
    return service_.launchAnother({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
}

}  // namespace orv::test
