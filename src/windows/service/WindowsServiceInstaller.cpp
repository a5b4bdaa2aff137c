/*
 * Installs and removes a service by writing or deleting one unit file in the systemd folder; no
 * code here talks to a running systemd. Both operations check the folder first, then turn the name
 * into a path, and only then look at the file itself, so the first check that fails decides the
 * message raised. Failures leave as WindowsServiceException with an error code. Nothing is kept
 * between calls: the folder is looked up again each time.
 */
#include "windows/service/WindowsServiceInstaller.hpp"

#include "framework/filesystem/AtomicFile.hpp"
#include "framework/logging/Log.hpp"
#include "windows/service/WindowsServiceException.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace windows::service {
namespace {

namespace logging = framework::logging;

// Wraps an errno value chosen by a check here, such as EINVAL for a refused name, where no system
// call has set one.
std::error_code system_error(int value)
{
    return {value, std::system_category()};
}

// Does not return, so callers need no path after it. `nested` stays null unless another exception
// caused the failure.
[[noreturn]] void fail(const char* message, std::error_code code, std::exception_ptr nested = nullptr)
{
    FRAMEWORK_THROW(WindowsServiceException(message, code, std::move(nested)));
}

// The unit folder stands for the service manager: it must exist as a folder.
std::filesystem::path open_service_manager()
{
    const auto folder = WindowsServiceInstaller::unitFolder();
    struct stat status {};
    // stat follows links, so a link to a folder is accepted as the folder.
    if (stat(folder.c_str(), &status) != 0) {
        fail("Failed to open the service manager.", last_system_error());
    }
    if (!S_ISDIR(status.st_mode)) {
        fail("Failed to open the service manager.", system_error(ENOTDIR));
    }
    return folder;
}

// A unit name is one plain name of the characters systemd allows, so it cannot leave the folder.
bool is_unit_name(const std::string& name)
{
    // Plain ASCII ranges keep the answer independent of the locale; taking the byte as unsigned
    // keeps values above 127 out of every range.
    const auto allowed = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
               c == '.' || c == '-';
    };
    // The empty test comes first because front() needs a character and all_of is true for an empty
    // name. With at most 200 characters, the name and ".service" make 208, within the usual
    // 255-byte limit of a file name.
    return !name.empty() && name.size() <= 200 && name.front() != '.' && std::all_of(name.begin(), name.end(), allowed);
}

bool is_one_line(const std::string& text)
{
    // A line break would end the value and turn the rest into a directive of its own. NUL is
    // searched for separately because the C string given to find_first_of ends at it.
    return text.find_first_of("\r\n") == std::string::npos && text.find('\0') == std::string::npos;
}

std::filesystem::path unit_path(const std::filesystem::path& folder, const std::string& name, const char* failure)
{
    if (!is_unit_name(name)) {
        fail(failure, system_error(EINVAL));
    }
    return folder / (name + ".service");
}

// systemd expands "%" specifiers in every value, and "$" variables in ExecStart.
std::string escape_specifiers(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '%') {
            escaped += '%';
        }
    }
    return escaped;
}

std::string quoted_command(const std::string& path)
{
    // The quotes keep a path with spaces one word. Percent signs are doubled first, then the
    // quote, backslash and dollar are escaped: /opt/a$b%c becomes "/opt/a$$b%%c".
    std::string quoted = "\"";
    for (char c : escape_specifiers(path)) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        } else if (c == '$') {
            quoted += '$';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Well above the connections the service's HTTPS port holds at most.
constexpr unsigned unit_descriptor_limit = 65536;

}  // namespace

std::filesystem::path WindowsServiceInstaller::unitFolder()
{
    const char* folder = std::getenv("ORV_SYSTEMD_UNIT_DIR");
    // A variable set to the empty string counts as unset.
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path("/etc/systemd/system");
}

void WindowsServiceInstaller::installService(const std::string& name, const std::string& programPath,
                                             const std::string& description)
{
    const auto folder = open_service_manager();
    const auto path = unit_path(folder, name, "Failed to create the service.");
    if (programPath.empty() || programPath.front() != '/' || !is_one_line(programPath)) {
        fail("Failed to create the service.", system_error(EINVAL));
    }
    if (!is_one_line(description)) {
        fail("Failed to update the service description.", system_error(EINVAL));
    }
    struct stat existing {};
    // lstat looks at the link itself, so even a dangling link with the unit's name counts as an
    // existing service.
    if (lstat(path.c_str(), &existing) == 0) {
        fail("Failed to create the service.", system_error(EEXIST));
    }

    // The description gets only its percent signs doubled, because quoting and variables matter in
    // the command line alone. Restart=on-failure leaves a service that ended cleanly stopped.
    const std::string unit = "[Unit]\n"
                             "Description=" + escape_specifiers(description) + "\n"
                             "\n"
                             "[Service]\n"
                             "Type=simple\n"
                             "ExecStart=" + quoted_command(programPath) + "\n"
                             "Restart=on-failure\n"
                             "LimitNOFILE=" + std::to_string(unit_descriptor_limit) + "\n"
                             "\n"
                             "[Install]\n"
                             "WantedBy=multi-user.target\n";
    try {
        framework::filesystem::writeFileAtomically(path, unit, 0644);
    } catch (const framework::filesystem::FileWriteException&) {
        // The code is EIO whatever stopped the write; the caught exception travels along as the
        // nested one and holds the detail.
        fail("Failed to create the service.", system_error(EIO), std::current_exception());
    }
    FRAMEWORK_LOG(logging::channel_windows_service, logging::info, "Service " << name << " installed as " << path);
}

void WindowsServiceInstaller::uninstallService(const std::string& name)
{
    const auto folder = open_service_manager();
    const auto path = unit_path(folder, name, "Failed to open the service.");
    struct stat existing {};
    // lstat and remove both act on the name itself: when the unit is a link, the link goes and its
    // target stays.
    if (lstat(path.c_str(), &existing) != 0) {
        fail("Failed to open the service.", last_system_error());
    }
    if (std::remove(path.c_str()) != 0) {
        fail("Failed to delete the service.", last_system_error());
    }
    FRAMEWORK_LOG(logging::channel_windows_service, logging::info, "Service " << name << " uninstalled from " << path);
}

}  // namespace windows::service
