#pragma once

#include <filesystem>
#include <map>
#include <string>

// What the machine's operating system is, as reported to web pages. None of these raise.
namespace framework::sysinfo {

// The one text for a value that cannot be determined.
extern const std::string unknown;

// The kernel's name (uname sysname), "Linux" here.
std::string getOsName();
// The binary platform: the kernel's name in lower case, "-", and the machine's architecture
// (uname machine), for example "linux-x86_64".
std::string getPlatform();
// The machine's architecture (uname machine), for example "x86_64".
std::string getArchitecture();
// The distribution's name and version (os-release NAME and VERSION_ID), then the kernel release
// in brackets, for example "Debian GNU/Linux 12 (6.1.0-18-amd64)"; "Unknown" for the name when
// os-release says nothing, and "Unknown" alone when the kernel cannot be asked. Read at the
// first call.
std::string getOsVersion();

namespace detail {

// The assignments of an os-release file with their quoting removed; empty when unreadable.
std::map<std::string, std::string> read_os_release(const std::filesystem::path& path);
// The readable version from os-release fields and the kernel release.
std::string os_version_text(const std::map<std::string, std::string>& osRelease, const std::string& kernelRelease);

}  // namespace detail
}  // namespace framework::sysinfo
