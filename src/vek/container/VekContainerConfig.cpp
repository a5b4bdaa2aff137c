/*
 * Reads and rewrites the CORS entries in a container's checksummed configuration file. A common
 * loader verifies the file and reports its state next to its content; the reading methods use the
 * content alone, whereas the two changing methods look at the state before they write. Each change
 * runs under one process-wide lock from load to write and carries over the other members of the
 * configuration, so only the CORS array is replaced.
 */
#include "vek/container/VekContainerConfig.hpp"

#include "vek/VekException.hpp"
#include "vek/config/AtomicFile.hpp"
#include "vek/config/ChecksummedJson.hpp"

#include "framework/logging/Log.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace orv::vek::container {
namespace {

namespace logging = framework::logging;
using config::ChecksummedJson;
using web::json::value;

constexpr char content_member[] = "config";
constexpr char cors_member[] = "cors";

// Absent and unusable both come with a null config, and only the state tells a file that may be
// created from one that must not be overwritten.
enum class file_state_t { absent, usable, unusable };

struct LoadedFile {
    file_state_t state;
    value config;
    // The caught failure, for upsertCorsConfig to nest; null also for an unusable file that parsed
    // but lacks a member.
    std::exception_ptr problem;
};

LoadedFile load(const boost::filesystem::path& path)
{
    boost::system::error_code ignored;
    if (!boost::filesystem::exists(path, ignored)) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Container config file not found at " << path.string());
        return {file_state_t::absent, value::null(), nullptr};
    }
    try {
        const value document = ChecksummedJson::readFile(path);
        if (!document.has_field(ChecksummedJson::checksum_member) || !document.has_field(content_member)) {
            return {file_state_t::unusable, value::null(), nullptr};
        }
        const value& content = document.at(content_member);
        // A wrong checksum is not a file state: it raises from here, so no caller gets content
        // that fails verification.
        if (!ChecksummedJson::verify(content, document.at(ChecksummedJson::checksum_member).as_string())) {
            FRAMEWORK_THROW(VekConfigurationException("Invalid checksum on the configuration file")
                            << framework::tag<config::file_path_>(path.string()));
        }
        return {file_state_t::usable, content, nullptr};
    } catch (const web::json::json_exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        return {file_state_t::unusable, value::null(), std::current_exception()};
    } catch (const VekIoException& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        return {file_state_t::unusable, value::null(), std::current_exception()};
    }
}

std::vector<CorsConfig> cors_entries(const value& config)
{
    std::vector<CorsConfig> entries;
    // A null config has no fields, so an absent or unusable file gives an empty list here.
    if (config.has_field(cors_member)) {
        for (const value& element : config.at(cors_member).as_array()) {
            entries.push_back(CorsConfig::fromJson(element.serialize()));
        }
    }
    return entries;
}

bool equal_ignoring_case(const std::string& a, const std::string& b)
{
    // The form with both end iterators also compares lengths, so "read" does not match "reader".
    // The casts are needed because tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Upserts and removals read, change and rewrite the whole file: one at a time, so that two
// of them at once cannot lose an entry.
std::mutex& rewrite_mutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

value VekContainerConfig::loadContainerConfig(const boost::filesystem::path& path)
{
    return load(path).config;
}

void VekContainerConfig::writeContainerConfig(const boost::filesystem::path& path, const value& config)
{
    ChecksummedJson::writeFile(path, content_member, config);
}

std::vector<CorsConfig> VekContainerConfig::getCorsConfigs(const boost::filesystem::path& path)
{
    return cors_entries(loadContainerConfig(path));
}

std::optional<CorsConfig> VekContainerConfig::findCorsConfig(const boost::filesystem::path& path,
                                                             const std::string& id)
{
    // The list is this call's own copy, so the match can be moved out of it.
    for (CorsConfig& entry : getCorsConfigs(path)) {
        if (equal_ignoring_case(entry.id, id)) {
            return std::move(entry);
        }
    }
    return std::nullopt;
}

void VekContainerConfig::upsertCorsConfig(const boost::filesystem::path& path, const CorsConfig& entry)
{
    const std::lock_guard<std::mutex> lock(rewrite_mutex());
    LoadedFile file = load(path);
    if (file.state == file_state_t::unusable) {
        // Rewriting it with the new entry alone would drop every other entry it may hold.
        FRAMEWORK_THROW(VekInvalidContainerConfigException(
                            "The container configuration file cannot be read; it is left unchanged", file.problem)
                        << framework::tag<config::file_path_>(path.string()));
    }
    std::vector<CorsConfig> entries = cors_entries(file.config);
    // The comparison is exact, unlike in findCorsConfig and removeCorsConfig: with "abc" stored,
    // an entry "ABC" is appended as a second one.
    const auto same = std::find_if(entries.begin(), entries.end(),
                                   [&entry](const CorsConfig& stored) { return stored.id == entry.id; });
    if (same != entries.end()) {
        *same = entry;
    } else {
        entries.push_back(entry);
    }
    std::vector<value> cors;
    cors.reserve(entries.size());
    for (const CorsConfig& stored : entries) {
        cors.push_back(value::parse(stored.toJson()));
    }
    // An absent file has a null config and starts as an empty object; otherwise the stored object
    // is the base, which keeps its other members.
    value config = file.config.is_null() ? value::object() : file.config;
    config[cors_member] = value::array(std::move(cors));
    writeContainerConfig(path, config);
}

void VekContainerConfig::removeCorsConfig(const boost::filesystem::path& path, const std::string& id)
{
    const std::lock_guard<std::mutex> lock(rewrite_mutex());
    const LoadedFile file = load(path);
    if (file.state != file_state_t::usable || !file.config.has_field(cors_member)) {
        return;
    }
    const std::vector<CorsConfig> entries = cors_entries(file.config);
    // Without a match the file is not rewritten at all. Building the entries above also raises on
    // a malformed one before anything changes.
    if (std::none_of(entries.begin(), entries.end(),
                     [&id](const CorsConfig& entry) { return equal_ignoring_case(entry.id, id); })) {
        return;
    }
    std::vector<value> kept;
    // Elements are copied as stored, not rebuilt through CorsConfig, so further members of a kept
    // entry survive a removal.
    for (const value& element : file.config.at(cors_member).as_array()) {
        if (!equal_ignoring_case(element.at("id").as_string(), id)) {
            kept.push_back(element);
        }
    }
    value config = file.config;
    config[cors_member] = value::array(std::move(kept));
    writeContainerConfig(path, config);
}

}  // namespace orv::vek::container
