/*
 * Joins v1 addresses as plain text, neither checking nor escaping the path.
 */
#include "vek/plugin/PluginUri.hpp"

#include "vek/rest/VekRestUtils.hpp"

namespace orv::vek::plugin {

std::string make_v1_uri(const config::VekConfig& config, const std::string& path)
{
    // The base must already end in a slash, as none is added here.
    std::string address = rest::make_base_uri(config).to_string() + "v1";
    if (!path.empty()) {
        address += "/" + path;
    }
    return address;
}

}  // namespace orv::vek::plugin
