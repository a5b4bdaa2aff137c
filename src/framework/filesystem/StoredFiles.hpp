#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace framework::filesystem {

// Moves a stored file (or folder) that cannot be used out of the way, beside itself as
// "<name>.damaged-<UTC time>", so that its bytes stay for whoever wants them back and a new one
// can be made in its place. Logs at error why and where it went; nullopt when even the rename
// failed (logged as well).
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& stored, const std::string& why);

// Creates the folder and every missing folder above it with exactly `mode`, whatever the umask;
// folders that exist are left as they are. Raises std::filesystem::filesystem_error.
void create_folders(const std::filesystem::path& folder, mode_t mode);

}  // namespace framework::filesystem
