#include "vek/core/VekFireFox.hpp"

#include "framework/filesystem/FolderHandle.hpp"
#include "framework/logging/Log.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "openssl-wrapper/certificate/SslCertificate.hpp"
#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "windows/crypto/Certificate.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>

namespace orv::vek::firefox {
namespace {

namespace logging = framework::logging;
using framework::filesystem::FolderHandle;
using framework::memory::ByteBuffer;

constexpr char override_file[] = "cert_override.txt";
constexpr char sha256_oid[] = "OID.2.16.840.1.101.3.4.2.1";
constexpr char header[] =
    "# PSM Certificate Override Settings file\n"
    "# This is a generated file!  Do not edit.\n";

// The Firefox folders of a home, each holding profile folders and profiles.ini.
const std::vector<std::vector<std::string>> profile_roots = {
    {".mozilla", "firefox"},
    {"snap", "firefox", "common", ".mozilla", "firefox"},
    {".var", "app", "org.mozilla.firefox", ".mozilla", "firefox"},
};

// One line of the file; fields in this order, written in the file's order (see toString).
class Record {
public:
    std::string algorithm;
    std::string dbKey;
    std::string overrideBits;
    std::string hostPort;
    std::string fingerprint;

    static Record parse(const std::string& line)
    {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const auto tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        if (fields.size() != 5) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning, "Input: " << line);
            FRAMEWORK_THROW(VekException("Input does not consist out of 5 parts."));
        }
        return Record{fields[1], fields[4], fields[3], fields[0], fields[2]};
    }
};

std::string toString(const Record& record)
{
    return record.hostPort + "\t" + record.algorithm + "\t" + record.fingerprint + "\t" + record.overrideBits + "\t" +
           record.dbKey;
}

std::string fingerprint_to_string(const openssl::digest_bytes_t<openssl::digest_t::sha256>& digest)
{
    std::string text;
    for (const auto byte : digest) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += (text.empty() ? "" : ":") + std::string(hex);
    }
    return text;
}

void append_be32(ByteBuffer& bytes, std::size_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.append(static_cast<std::uint8_t>((value >> shift) & 0xff));
    }
}

// Firefox's database key: two zero words (module and slot), the lengths of the serial number and
// of the DER issuer name, then both.
std::string database_key(const openssl::Certificate& certificate)
{
    const ByteBuffer serial = certificate.serialNumber();
    const ByteBuffer issuer = certificate.issuerName();
    ByteBuffer key;
    key.append(8, 0);
    append_be32(key, serial.size());
    append_be32(key, issuer.size());
    return key.append(serial).append(issuer).toBase64String();
}

Record create_record(const std::string& hostPort, const std::string& fingerprint, const openssl::Certificate& certificate)
{
    return Record{sha256_oid, database_key(certificate), "U", hostPort, fingerprint};
}

std::string host_and_port(const config::VekConfig& config)
{
    std::string text = config.getHost() + ":" + std::to_string(config.getPort());
    if (boost::starts_with(text, "http://")) {
        text.erase(0, 7);
    }
    if (boost::starts_with(text, "https://")) {
        text.erase(0, 8);
    }
    return text;
}

std::vector<Record> parse_cert_override_file(const FolderHandle& profile)
{
    std::optional<std::string> content;
    try {
        content = profile.readFile(override_file);
    } catch (const std::exception&) {
        FRAMEWORK_THROW(VekException("Failed to open the cert_override.txt file.", std::current_exception()));
    }
    std::vector<Record> records;
    if (!content) {
        return records;
    }
    std::istringstream lines(*content);
    for (std::string line; std::getline(lines, line);) {
        boost::trim(line);
        if (!line.empty() && line.front() != '#') {
            records.push_back(Record::parse(line));
        }
    }
    return records;
}

// Replaces the file in one atomic step; the written file keeps the owner and mode of the one it
// replaces, or gets the profile folder's owner, since the service writes it as root.
void write_cert_override_file(const FolderHandle& profile, const std::vector<Record>& records)
{
    std::string content = header;
    for (const auto& record : records) {
        content += toString(record) + "\n";
    }
    const auto old = profile.entryStatus(override_file);
    const struct stat owner = old && S_ISREG(old->st_mode) ? *old : profile.status();
    const mode_t mode = old && S_ISREG(old->st_mode) ? (old->st_mode & 0777) : 0600;
    try {
        profile.writeFileAtomically(override_file, content, mode,
                                    geteuid() == 0 ? std::make_optional(std::make_pair(owner.st_uid, owner.st_gid))
                                                   : std::nullopt);
    } catch (const std::exception&) {
        FRAMEWORK_THROW(VekException("Failed to update the cert_override.txt file.", std::current_exception()));
    }
}

void add_to_profile(const config::VekConfig& config, const openssl::Certificate& certificate, const FolderHandle& profile)
{
    const std::string fingerprint =
        fingerprint_to_string(certificate.fingerprint<openssl::digest_t::sha256>(openssl::Digest<2>()));
    const std::string hostPort = host_and_port(config);
    std::vector<Record> records;
    for (auto& record : parse_cert_override_file(profile)) {
        if (record.hostPort != hostPort) {
            records.push_back(std::move(record));
        }
    }
    records.push_back(create_record(hostPort, fingerprint, certificate));
    write_cert_override_file(profile, records);
}

void add_to_profile_logged(const config::VekConfig& config, const openssl::Certificate& certificate,
                           const FolderHandle& profile) noexcept
{
    try {
        add_to_profile(config, certificate, profile);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        FRAMEWORK_LOG(logging::channel_core, logging::warning,
                      "Failed to add the certificate to profile " << boost::filesystem::path(profile.path().string()));
    }
}

std::optional<FolderHandle> open_chain(const FolderHandle& start, const std::vector<std::string>& names)
{
    std::optional<FolderHandle> folder = start.openFolder(names.front());
    for (std::size_t index = 1; folder && index < names.size(); ++index) {
        folder = folder->openFolder(names[index]);
    }
    return folder;
}

// The "Path=" values of profiles.ini: relative names, or absolute paths.
std::set<std::string> listed_profiles(const FolderHandle& root)
{
    std::set<std::string> paths;
    std::optional<std::string> ini;
    try {
        ini = root.readFile("profiles.ini");
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    }
    std::istringstream lines(ini.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        boost::trim(line);
        if (boost::starts_with(line, "Path=")) {
            std::string path = line.substr(5);
            while (path.size() > 1 && path.back() == '/') {
                path.pop_back();
            }
            paths.insert(path);
        }
    }
    return paths;
}

bool is_real_profile(const FolderHandle& root, const std::set<std::string>& listed, const std::string& name,
                     const FolderHandle& profile)
{
    if (listed.count(name) != 0 || listed.count((root.path() / name).string()) != 0) {
        return true;
    }
    const auto prefs = profile.entryStatus("prefs.js");
    return prefs && S_ISREG(prefs->st_mode);
}

// Every profile of one home; nothing below it is reached through a link.
void add_to_home(const config::VekConfig& config, const openssl::Certificate& certificate, const FolderHandle& home)
{
    for (const auto& names : profile_roots) {
        const auto root = open_chain(home, names);
        if (!root) {
            continue;
        }
        const auto listed = listed_profiles(*root);
        for (const auto& name : root->entries()) {
            const auto profile = root->openFolder(name);
            if (profile && is_real_profile(*root, listed, name, *profile)) {
                add_to_profile_logged(config, certificate, *profile);
            }
        }
    }
}

}  // namespace

std::vector<boost::filesystem::path> firefox_install_default_folders()
{
    return {"/usr/lib/firefox-esr/browser/defaults/profile", "/usr/lib/firefox/browser/defaults/profile"};
}

void add_certificate_to_firefox(const config::VekConfig& config, const openssl::Certificate& certificate,
                                const boost::filesystem::path& profile) noexcept
{
    try {
        add_to_profile_logged(config, certificate, FolderHandle(profile.string()));
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to add the certificate to profile " << profile);
    }
}

void add_ssl_certificate_to_firefox(const openssl::Certificate& certificate, const config::VekConfig& config) noexcept
{
    detail::add_certificate_to_profiles(certificate, config, framework::platform::homes_folder().string(),
                                        firefox_install_default_folders());
}

void add_ssl_certificate_to_firefox(const windows::crypto::Certificate& certificate,
                                    const config::VekConfig& config) noexcept
{
    try {
        add_ssl_certificate_to_firefox(openssl::Certificate(certificate.getEncoded()), config);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to add the certificates to firefox");
    }
}

namespace detail {

void add_certificate_to_profiles(const openssl::Certificate& certificate, const config::VekConfig& config,
                                 const boost::filesystem::path& homes,
                                 const std::vector<boost::filesystem::path>& installDefaults) noexcept
{
    try {
        const FolderHandle homesFolder(homes.string());
        for (const auto& name : homesFolder.entries()) {
            // One user's unreadable folders must not keep the others' profiles from the record.
            try {
                if (const auto home = homesFolder.openFolder(name)) {
                    add_to_home(config, certificate, *home);
                }
            } catch (const std::exception& e) {
                FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
            }
        }
        for (const auto& folder : installDefaults) {
            if (boost::filesystem::is_directory(folder)) {
                add_certificate_to_firefox(config, certificate, folder);
            }
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to add the certificates to firefox");
    }
}

}  // namespace detail

}  // namespace orv::vek::firefox
