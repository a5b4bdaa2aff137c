#pragma once

#include <cpprest/base_uri.h>

#include <string>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::plugin {

// The base address, "v1", then "/" and the path when it is not empty: where the built-in
// plug-ins serve their older routes.
std::string make_v1_uri(const config::VekConfig& config, const std::string& path);

}  // namespace orv::vek::plugin
