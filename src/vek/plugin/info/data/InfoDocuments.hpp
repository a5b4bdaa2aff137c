#pragma once

#include "vek/core/records/PluginFileInfo.hpp"
#include "vek/plugin/PluginManager.hpp"

#include <cpprest/json.h>

#include <vector>

namespace orv::vek {
class VekRegistry;
}

namespace orv::vek::info {

// The info document: the operating system, the installation, the stored containers, the log
// settings and the shared-desktop and consent switches, each read at the time of the call.
web::json::value make_info_document(const VekRegistry& registry);
// The older document of v1.
web::json::value make_info_v1_document(const VekRegistry& registry);
// One {"name", "version", "status"} per stored container, in stored order.
web::json::value make_container_list(const std::vector<plugin::PluginFileInfo>& records);
// One {"id", "name", "version"} per plug-in of the manager, in its order.
web::json::value make_plugin_list(const std::vector<plugin::PluginDescription>& plugins);

}  // namespace orv::vek::info
