/*
 * Builds the JSON values that the info routes send: two objects filled from the registry and the
 * system, and two arrays made from record lists. Both arrays go through make_list, which takes the
 * conversion of a single record as a function. The container array also becomes a member of the
 * newer info document. Nothing is kept between calls.
 */
#include "vek/plugin/info/data/InfoDocuments.hpp"

#include "framework/sysinfo/SystemInfo.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/PluginIdentity.hpp"

#include <utility>

namespace orv::vek::info {
namespace {

using web::json::value;

// Converts the records one by one in their given order; an empty vector gives an empty JSON array,
// not null.
template <class Record, class Convert>
value make_list(const std::vector<Record>& records, Convert convert)
{
    std::vector<value> entries;
    entries.reserve(records.size());
    for (const auto& record : records) {
        entries.push_back(convert(record));
    }
    return value::array(std::move(entries));
}

}  // namespace

value make_info_document(const VekRegistry& registry)
{
    const auto& configuration = registry.getConfig();
    value document = value::object();
    document["os"] = value::string(framework::sysinfo::getOsName());
    document["osversion"] = value::string(framework::sysinfo::getOsVersion());
    document["osid"] = value::string(framework::sysinfo::getPlatform());
    document["uid"] = value::string(configuration.getUid());
    document["arch"] = value::string(framework::sysinfo::getArchitecture());
    document["version"] = value::string(plugin::service_version);
    // The key is present even when no container is stored; its value is then an empty array.
    document["containers"] = make_container_list(registry.getPluginFileInfos());
    // Both log settings go out as words, converted from their enum values, so a change to those
    // conversions changes what pages read.
    document["log_level"] = value::string(log_level_to_string(registry.getLogLevel()));
    document["log_expose_level"] = value::string(log_expose_level_to_string(registry.getLogExposeLevel()));
    // The value is the shared-mode switch, which comes from the registry, while the consent switch
    // below comes from the configuration.
    document["citrix"] = value::boolean(registry.getSharedModeConfig().enabled);
    document["consent"] = value::boolean(configuration.getConsentConfig().enabled);
    return document;
}

value make_info_v1_document(const VekRegistry& registry)
{
    value document = value::object();
    // Here "os" carries what make_info_document puts under "osversion", so the same key has a
    // different source in each document.
    document["os"] = value::string(framework::sysinfo::getOsVersion());
    document["uid"] = value::string(registry.getConfig().getUid());
    document["arch"] = value::string(framework::sysinfo::getArchitecture());
    document["version"] = value::string(plugin::service_version);
    // A constant, whatever the configuration says.
    document["managed"] = value::boolean(false);
    return document;
}

value make_container_list(const std::vector<plugin::PluginFileInfo>& records)
{
    return make_list(records, [](const plugin::PluginFileInfo& record) {
        value entry = value::object();
        // The record's id goes out as "name", and there is no "id" key, unlike the entries of
        // make_plugin_list, which have both.
        entry["name"] = value::string(record.id());
        entry["version"] = value::string(record.version());
        entry["status"] = value::string(plugin::to_string(record.status));
        return entry;
    });
}

value make_plugin_list(const std::vector<plugin::PluginDescription>& plugins)
{
    return make_list(plugins, [](const plugin::PluginDescription& plugin) {
        value entry = value::object();
        entry["id"] = value::string(plugin.id);
        entry["name"] = value::string(plugin.name);
        entry["version"] = value::string(plugin.version);
        return entry;
    });
}

}  // namespace orv::vek::info
