#pragma once

#include <filesystem>
#include <string>

// The system and user folders the program works in, in their Linux form.
namespace framework::platform {

// $ORV_PROGRAM_DATA when set; else /var/lib for root, ${XDG_DATA_HOME:-$HOME/.local/share} otherwise.
std::filesystem::path common_app_data_folder();
// The service's own data folder: common_app_data_folder() / "MRD" / "Orvanta".
std::filesystem::path orvanta_data_folder();
// ${XDG_CONFIG_HOME:-$HOME/.config}.
std::filesystem::path user_app_data_folder();
// The home of the effective user, from the password database.
std::filesystem::path user_profile_folder();
// The folder of homes: $ORV_HOMES_DIR when set, else /home.
std::filesystem::path homes_folder();
// The folder of local system authorities: $ORV_CA_CERTIFICATES_DIR when set, else
// /usr/local/share/ca-certificates; and the command that rebuilds the bundle from it:
// $ORV_CA_UPDATE_COMMAND when set, else update-ca-certificates.
std::filesystem::path system_authorities_folder();
std::string system_authorities_update_command();
// $TMPDIR when set, else /tmp.
std::filesystem::path temp_folder();
// This program's own executable (/proc/self/exe).
std::filesystem::path executable_path();
std::string user_name();
std::string computer_name();

}  // namespace framework::platform
