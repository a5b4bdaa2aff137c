/*
 * Describes the operating system from uname and the os-release file. The public functions run
 * their work inside never_raising, which turns an exception into the text "Unknown", and a failed
 * uname gives the same text. The version combines both sources: read_os_release parses the file
 * into a map, and os_version_text joins its fields with the kernel release.
 */
#include "framework/sysinfo/SystemInfo.hpp"

#include "framework/logging/Log.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

namespace framework::sysinfo {

const std::string unknown = "Unknown";

namespace {

std::optional<utsname> kernel()
{
    utsname names{};
    if (uname(&names) != 0) {
        return std::nullopt;
    }
    return names;
}

std::string lower_case(std::string text)
{
    // Taking the character as unsigned char matters, since tolower is undefined for negative
    // values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The value of one os-release assignment: shell-like quoting with ", ' and backslash escapes.
std::string unquote(const std::string& raw)
{
    if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) {
        return raw;
    }
    const char quote = raw.front();
    std::string value;
    for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        // Only double quotes know escapes: the character after the backslash is taken as it
        // stands, so an escaped quote does not end the value. In single quotes a backslash is
        // ordinary text.
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) {
            ++i;
        }
        value += raw[i];
    }
    return value;
}

// Runs the function and returns its text, or "Unknown" if it raises. Standard exceptions are
// logged first; others are swallowed without a message.
template <class Function>
std::string never_raising(Function function)
{
    try {
        return function();
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_framework, logging::error, e);
    } catch (...) {
    }
    return unknown;
}

}  // namespace

namespace detail {

std::map<std::string, std::string> read_os_release(const std::filesystem::path& path)
{
    std::map<std::string, std::string> fields;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        // Skips blank lines, comments, lines without "=" and lines with nothing before it.
        if (line.empty() || line.front() == '#' || equals == std::string::npos || equals == 0) {
            continue;
        }
        std::string value = line.substr(equals + 1);
        // Trailing white space would otherwise stay in an unquoted value, such as the carriage
        // return of a file with Windows line ends.
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
            value.pop_back();
        }
        // emplace does not overwrite, so the first assignment of a repeated key wins.
        fields.emplace(line.substr(0, equals), unquote(value));
    }
    return fields;
}

std::string os_version_text(const std::map<std::string, std::string>& osRelease, const std::string& kernelRelease)
{
    if (kernelRelease.empty()) {
        return unknown;
    }
    auto field = [&osRelease](const char* key) {
        const auto found = osRelease.find(key);
        return found == osRelease.end() ? std::string() : found->second;
    };
    std::string name = field("NAME");
    // The version number is added only to a NAME. PRETTY_NAME is used when NAME is missing, and
    // stands without VERSION_ID: "Foo 3" with release "6.1" gives "Foo 3 (6.1)".
    if (!name.empty() && !field("VERSION_ID").empty()) {
        name += " " + field("VERSION_ID");
    }
    if (name.empty()) {
        name = field("PRETTY_NAME");
    }
    return (name.empty() ? unknown : name) + " (" + kernelRelease + ")";
}

}  // namespace detail

std::string getOsName()
{
    return never_raising([] {
        const auto names = kernel();
        return names ? std::string(names->sysname) : unknown;
    });
}

std::string getPlatform()
{
    return never_raising([] {
        const auto names = kernel();
        return names ? lower_case(names->sysname) + "-" + names->machine : unknown;
    });
}

std::string getArchitecture()
{
    return never_raising([] {
        const auto names = kernel();
        return names ? std::string(names->machine) : unknown;
    });
}

// The static is initialised once, even when several threads call at the same time. A failure at
// that first call is kept as well, so "Unknown" then stays until the process ends.
std::string getOsVersion()
{
    // Read once: the info document asks for it at every request.
    static const std::string version = never_raising([] {
        const auto names = kernel();
        if (!names) {
            return unknown;
        }
        // os-release lives in /etc, or only in /usr/lib on some systems.
        auto fields = detail::read_os_release("/etc/os-release");
        // A missing file and one without usable lines both give an empty map, and either leads to
        // the second path.
        if (fields.empty()) {
            fields = detail::read_os_release("/usr/lib/os-release");
        }
        return detail::os_version_text(fields, names->release);
    });
    return version;
}

}  // namespace framework::sysinfo
