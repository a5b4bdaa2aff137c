#pragma once

#include <filesystem>
#include <string>

namespace windows::service {

// Registers the service as a systemd unit "<name>.service" that starts with the system.
class WindowsServiceInstaller {
public:
    // Writes the unit: `Description=` the description, `ExecStart=` the quoted program path (no
    // arguments: the program then runs the service), wanted by multi-user.target. The service
    // is not started. Raises WindowsServiceException "Failed to open the service manager." (no
    // unit folder), "Failed to create the service." (unit exists, name not a plain unit name,
    // program path not absolute or not one line) or "Failed to update the service
    // description." (description not one line).
    static void installService(const std::string& name, const std::string& programPath,
                               const std::string& description);
    // Removes the unit; a running service is not stopped. Raises WindowsServiceException
    // "Failed to open the service manager.", "Failed to open the service." (no such unit) or
    // "Failed to delete the service.".
    static void uninstallService(const std::string& name);

    // $ORV_SYSTEMD_UNIT_DIR when set, else /etc/systemd/system.
    static std::filesystem::path unitFolder();
};

}  // namespace windows::service
